// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// A real quillabee-account-server on 127.0.0.1, started and stopped by
// tests/server/account-server-fixture in a folder of its own: cheap hashes
// and sign-ups without a limit to speak of, unless `options` ask for others.
// A `timeScale` below 1 shortens the server's connection deadlines and its
// wait for a locked store by that factor, for tests that wait them out.
class AccountServerFixture
{
public:
    explicit AccountServerFixture(const QStringList& options = {}, double timeScale = 1);
    ~AccountServerFixture();
    AccountServerFixture(const AccountServerFixture&) = delete;
    AccountServerFixture& operator=(const AccountServerFixture&) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString authority() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString databasePath() const
    {
        return m_dir.filePath(QStringLiteral("store/accounts.sqlite3"));
    }
    QString folder() const { return m_dir.path(); }
    // What the server wrote on stderr so far: its request log.
    QByteArray log() const;
    // The processor time the server has used so far, all its threads
    // together; negative when it cannot be read.
    std::chrono::nanoseconds processorTime() const;

    // SIGTERM, then its exit status once it has ended.
    int stop();
    // Starts it again on the same folder, with a new port.
    bool restart();

    static QString program();

private:
    bool start();

    QTemporaryDir m_dir;
    QStringList m_options;
    double m_timeScale = 1;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};
