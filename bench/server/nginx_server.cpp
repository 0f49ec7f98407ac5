// SPDX-License-Identifier: MIT

#include "bench/server/nginx_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// A port nothing listens on now; nginx may lose it to another program
// before it binds, and then does not start, which start() reports.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString cpuList(const std::vector<int>& cpus)
{
    QStringList list;
    for (const int cpu : cpus)
        list << QString::number(cpu);
    return list.join(QLatin1Char(','));
}

} // namespace

NginxServer::NginxServer(const QString& certificate, const QString& privateKey,
                         const std::vector<int>& cpus, const QByteArray& healthBody)
{
    // A port taken between the probe and nginx's bind: try another.
    for (int attempt = 0; attempt < 3 && !isRunning(); ++attempt)
        start(certificate, privateKey, cpus, healthBody);
}

NginxServer::~NginxServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM: nginx's fast shutdown, workers included.
        m_process.terminate();
        if (!m_process.waitForFinished(30'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

bool NginxServer::start(const QString& certificate, const QString& privateKey,
                        const std::vector<int>& cpus, const QByteArray& healthBody)
{
    if (!QFileInfo(program()).isExecutable()) {
        m_problem = program() + QStringLiteral(" is missing: scripts/setup bench installs it");
        return false;
    }
    const quint16 port = freePort();
    const QDir dir(m_dir.path());
    for (const char* folder : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        dir.mkpath(QString::fromLatin1(folder));
    const QByteArray path = m_dir.path().toUtf8();
    QByteArray quoted = healthBody;
    quoted.replace('\\', "\\\\").replace('\'', "\\'");
    const QByteArray configuration = "worker_processes " +
                                     QByteArray::number(qMax<std::size_t>(1, cpus.size())) +
                                     ";\n"
                                     "daemon off;\n"
                                     "pid " +
                                     path +
                                     "/nginx.pid;\n"
                                     "error_log " +
                                     path +
                                     "/error.log;\n"
                                     "events { worker_connections 8192; }\n"
                                     "http {\n"
                                     "    access_log " +
                                     path +
                                     "/access.log;\n"
                                     "    client_body_temp_path " +
                                     path +
                                     "/body;\n"
                                     "    proxy_temp_path " +
                                     path +
                                     "/proxy;\n"
                                     "    fastcgi_temp_path " +
                                     path +
                                     "/fastcgi;\n"
                                     "    uwsgi_temp_path " +
                                     path +
                                     "/uwsgi;\n"
                                     "    scgi_temp_path " +
                                     path +
                                     "/scgi;\n"
                                     // As the account server: no limit on requests per connection.
                                     "    keepalive_requests 100000000;\n"
                                     "    server {\n"
                                     "        listen 127.0.0.1:" +
                                     QByteArray::number(port) +
                                     " ssl;\n"
                                     "        ssl_certificate " +
                                     certificate.toUtf8() +
                                     ";\n"
                                     "        ssl_certificate_key " +
                                     privateKey.toUtf8() +
                                     ";\n"
                                     "        ssl_protocols TLSv1.3;\n"
                                     "        ssl_ecdh_curve X25519;\n"
                                     "        location = /v1/health {\n"
                                     "            default_type application/json;\n"
                                     "            return 200 '" +
                                     quoted +
                                     "';\n"
                                     "        }\n"
                                     "    }\n"
                                     "}\n";
    QFile file(dir.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration) != configuration.size()) {
        m_problem = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    if (!cpus.empty())
        arguments << QStringLiteral("-c") << cpuList(cpus);
    arguments << program() << QStringLiteral("-p") << m_dir.path() << QStringLiteral("-c")
              << file.fileName() << QStringLiteral("-e")
              << dir.filePath(QStringLiteral("error.log"));
    if (cpus.empty())
        m_process.start(program(), arguments.mid(1));
    else
        m_process.start(QStringLiteral("taskset"), arguments);
    if (!m_process.waitForStarted(10'000)) {
        m_problem = QStringLiteral("nginx did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1'000)) {
            m_port = port;
            return true;
        }
        QThread::msleep(50);
    }
    QFile errors(dir.filePath(QStringLiteral("error.log")));
    errors.open(QIODevice::ReadOnly);
    m_problem = QStringLiteral("nginx did not listen: %1").arg(QString::fromUtf8(errors.readAll()));
    m_process.kill();
    m_process.waitForFinished(5'000);
    return false;
}

std::vector<qint64> NginxServer::processes() const
{
    const qint64 master = m_process.processId();
    std::vector<qint64> found{master};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid == master)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The parent is the second field after the command's closing ")".
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == master)
            found.push_back(pid);
    }
    return found;
}
