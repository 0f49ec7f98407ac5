// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/password_hash_limits.h"
#include "server/hashing_priority.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

namespace server {

// What the command line asks of the server. parse() checks the form of every
// value; whether the files can be used is found out when they are opened.
struct ServerOptions
{
    enum class Action {
        Serve,
        Import,
        Help,
        Version,
        // The operator's commands, run beside a running server on its store.
        CountAccounts,
        DeleteAccount,
        SendPasswordReset,
        SetPassword,
        BackupAccounts,
    };

    Action action = Action::Serve;
    QByteArray listenAddress; // without brackets: "127.0.0.1", "::1"
    int listenPort = 0;
    QString certificate;
    QString privateKey;
    // One of the two: the embedded store's file, or a libpq connection URI.
    QString databasePath;
    QByteArray postgresUri;
    // For Import: the embedded store's file or backup to copy from.
    QString importPath;
    int hashWorkers = 0;
    // Threads that serve connections, each a loop of its own.
    int networkThreads = 0;
    int queueLength = 0;
    HashingPriority hashPriority = HashingPriority::Idle;
    int maxConnections = 2048;
    // Failed sign-ins on one account an hour, from every address together.
    int signInCeiling = 100;
    // Sign-ups from one client address an hour.
    int signUpsPerHour = 20;
    // Open connections of one client address, an IPv4 address whole or an
    // IPv6 address by its /64, counted from the moment it is accepted: below
    // maxConnections, so that no one client can take every connection.
    int maxConnectionsPerClient = 0;
    accounts::PasswordHashLimits hashLimits = accounts::PasswordHashLimits::interactive();
    // What an operator's command acts on: the e-mail address, or for
    // BackupAccounts the file to write.
    QString commandArgument;

    // Where password reset mail goes out; empty when resets are off.
    // "smtp://HOST:PORT" or "smtps://HOST:PORT", the port always written.
    QByteArray mailServer;
    // Whether the mail server's host is this machine (127.0.0.0/8, ::1,
    // localhost), where STARTTLS is tried but not required.
    bool mailServerIsLoopback = false;
    QByteArray mailFrom;
    // The base of reset links: https, ending in "/".
    QByteArray publicUrl;
    // The relay's user name and password, a line each; empty for none.
    QString mailCredentials;

    bool isOperatorCommand() const;

    // `arguments` without the program's name; `processors`, the cores the
    // server may run on, is the default of hashWorkers and networkThreads.
    // The message for a
    // wrong one.
    static std::variant<ServerOptions, QString> parse(const QStringList& arguments, int processors);
    static QString usage();
};

} // namespace server
