#pragma once

#include "account_service.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Helpers the account tests share: waiting for answers, and looking at the
// SQLite file behind the store's back.
namespace AccountTestSupport {

// Makes one request with a receiver on this thread and runs the event loop
// until it is answered; nullopt after `timeoutMs` without an answer.
using Request = std::function<void(const QObject* receiver, AccountService::Reply reply)>;
std::optional<AccountAnswer> waitForAnswer(const Request& request, int timeoutMs = 30000);

AccountAnswer signIn(AccountService& service, const QString& email, const QString& password);
AccountAnswer registerAccount(AccountService& service, const QString& name, const QString& email,
                              const QString& password);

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

} // namespace AccountTestSupport
