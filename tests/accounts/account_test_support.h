// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct sqlite3;

// Helpers the account tests share: waiting for answers, and looking at the
// SQLite file behind the store's back.
namespace AccountTestSupport {

// Makes one request with a receiver on this thread and runs the event loop
// until it is answered; nullopt after `timeoutMs` without an answer.
using Request = std::function<void(const QObject* receiver, accounts::AccountService::Reply reply)>;
std::optional<accounts::AccountAnswer> waitForAnswer(const Request& request, int timeoutMs = 30000);

accounts::AccountAnswer signIn(accounts::AccountService& service, const QString& email,
                               const QString& password);
accounts::AccountAnswer registerAccount(accounts::AccountService& service, const QString& name,
                                        const QString& email, const QString& password);

struct StoredAccount
{
    qint64 id = 0;
    QByteArray name;
    QByteArray email;
    QByteArray emailKey;
    QByteArray passwordHash;

    friend bool operator==(const StoredAccount&, const StoredAccount&) = default;
};

// Every row, read through a separate read-only connection.
QList<StoredAccount> storedAccounts(const QString& databasePath);
QString integrityCheck(const QString& databasePath);

QByteArray fileBytes(const QString& path);

// The names of the files in a folder, but for the lock file the store keeps
// on Windows, which holds nothing.
QStringList storeFiles(const QString& folder);

// Runs SQL through a separate read-write connection, for doing to the file
// what the store never would: old layouts, edited rows, held locks.
class RawConnection
{
public:
    explicit RawConnection(const QString& databasePath);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool execute(const QString& sql);
    // The first column of the first row, or an empty array.
    QByteArray value(const QString& sql);
    // One account row as given, id included.
    bool insertAccount(const StoredAccount& account);

private:
    sqlite3* m_database = nullptr;
};

} // namespace AccountTestSupport
