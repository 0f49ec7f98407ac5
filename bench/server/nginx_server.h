// SPDX-License-Identifier: MIT

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// Debian's nginx on 127.0.0.1, as the account server's yardstick: run in the
// foreground from a folder of its own (its configuration, pid file, logs and
// temporary files), pinned with taskset to `cpus` with a worker for each,
// serving the same certificate and key, TLS 1.3 with X25519 only, and the
// account server's health answer, with one access-log line per request.
// Nothing of the system's nginx is used or touched.
class NginxServer
{
public:
    NginxServer(const QString& certificate, const QString& privateKey, const std::vector<int>& cpus,
                const QByteArray& healthBody);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // The master and its workers.
    std::vector<qint64> processes() const;
    // Why it did not start.
    QString problem() const { return m_problem; }

    static QString program() { return QStringLiteral("/usr/sbin/nginx"); }

private:
    bool start(const QString& certificate, const QString& privateKey, const std::vector<int>& cpus,
               const QByteArray& healthBody);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_problem;
};
