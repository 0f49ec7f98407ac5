// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_server_client.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

// The real account server that CTest starts for the clients' tests
// (quillabee_use_account_server in tests/CMakeLists.txt), in the folder
// QUILLABEE_TEST_SERVER_DIR names.
namespace SharedAccountServer {

inline QString file(const char* name)
{
    return qEnvironmentVariable("QUILLABEE_TEST_SERVER_DIR") + QLatin1Char('/') +
           QLatin1String(name);
}

// 0 when no server runs for this test.
inline quint16 port()
{
    QFile portFile(file("port"));
    return portFile.open(QIODevice::ReadOnly) ? portFile.readAll().trimmed().toUShort() : 0;
}

// https://127.0.0.1:<port>, trusting the server's test authority or not.
inline accounts::AccountServerAddress addressAt(quint16 port, bool trusted = true)
{
    auto address = std::get<accounts::AccountServerAddress>(
        accounts::AccountServerAddress::fromText(QStringLiteral("https://127.0.0.1:%1").arg(port)));
    if (trusted)
        address.trustAuthoritiesIn(file("ca.pem"));
    return address;
}

inline accounts::AccountServerAddress address(bool trusted = true)
{
    return addressAt(port(), trusted);
}

// An address new to the server, which keeps its accounts from one test (and
// one run) to the next.
inline QString freshEmail(const QString& local = QStringLiteral("fox"))
{
    static int made = 0;
    return QStringLiteral("%1.%2.%3@example.org")
        .arg(local)
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(++made);
}

} // namespace SharedAccountServer
