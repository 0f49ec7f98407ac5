// SPDX-License-Identifier: MIT

#include "tests/server/account_server_fixture.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <ctime>

// Runs a real server through an external script, called with "start" or "stop" and a temporary
// folder, and reads back the files left in that folder. The constructor starts the server and the
// destructor stops it if a process id is still held. A port and a process id of 0 stand for no
// server, and both stop() and restart() go back to that state first or last.
QString AccountServerFixture::program()
{
    return QStringLiteral(QUILLABEE_ACCOUNT_SERVER);
}

AccountServerFixture::AccountServerFixture(const QStringList& options, double timeScale)
    : m_options(options), m_timeScale(timeScale)
{
    start();
}

AccountServerFixture::~AccountServerFixture()
{
    // After stop() the process id is 0, so the script is not run a second time.
    if (m_pid != 0)
        stop();
}

bool AccountServerFixture::start()
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLABEE_ACCOUNT_SERVER"), program());
    const QString timeScale = QStringLiteral("QUILLABEE_ACCOUNT_SERVER_TEST_TIME_SCALE");
    // At a scale of exactly 1 the variable is removed, so that a value inherited from the test's
    // own environment cannot reach the server.
    if (m_timeScale == 1)
        environment.remove(timeScale);
    else
        environment.insert(timeScale, QString::number(m_timeScale));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(ACCOUNT_SERVER_FIXTURE),
                 QStringList{QStringLiteral("start"), m_dir.path()} + m_options);
    if (!script.waitForFinished(120'000) || script.exitCode() != 0)
        return false;
    QFile port(m_dir.filePath(QStringLiteral("port")));
    QFile pid(m_dir.filePath(QStringLiteral("pid")));
    if (!port.open(QIODevice::ReadOnly) || !pid.open(QIODevice::ReadOnly))
        return false;
    m_port = quint16(port.readAll().trimmed().toUInt());
    m_pid = pid.readAll().trimmed().toLongLong();
    // A port file without a number gives 0 and counts as a failed start. The process id may be set
    // even then, so the destructor still calls stop().
    return m_port != 0;
}

bool AccountServerFixture::restart()
{
    // Cleared first, so that a failed start leaves isRunning() false instead of showing the old
    // port.
    m_port = 0;
    m_pid = 0;
    return start();
}

int AccountServerFixture::stop()
{
    const int status = QProcess::execute(QStringLiteral(ACCOUNT_SERVER_FIXTURE),
                                         {QStringLiteral("stop"), m_dir.path()});
    m_port = 0;
    m_pid = 0;
    return status;
}

QByteArray AccountServerFixture::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::chrono::nanoseconds AccountServerFixture::processorTime() const
{
    clockid_t clock{};
    timespec used{};
    if (m_pid == 0 || clock_getcpuclockid(pid_t(m_pid), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
        return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}
