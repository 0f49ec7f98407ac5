// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"
#include "accounts/password_hash_limits.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace accounts {

class AccountDatabase;

// The account service the game ships with: accounts in a SQLite file,
// passwords as Argon2id hashes. Hashing and database work run on one worker
// thread, in the order the requests came; the calling thread only checks the
// input. Destroying the store waits for the requests already made, and their
// answers are still delivered.
class AccountStore final : public AccountService
{
public:
    explicit AccountStore(const QString& databasePath,
                          PasswordHashLimits limits = PasswordHashLimits::interactive(),
                          std::chrono::milliseconds busyTimeout = std::chrono::seconds(5));
    ~AccountStore() override;
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Where the game keeps its accounts: accounts.sqlite3 in the application's
    // data folder. The folder is created on first use.
    static QString defaultPath();

    void signIn(const QString& email, const QString& password, const QObject* receiver,
                Reply reply) override;
    void registerAccount(const QString& name, const QString& email, const QString& password,
                         const QObject* receiver, Reply reply) override;

private:
    using Work = std::function<AccountAnswer(AccountDatabase&)>;

    void dispatch(const QObject* receiver, Reply reply, Work work);
    void runOnWorker(std::function<void()> task);

    QString m_path;
    PasswordHashLimits m_limits;
    std::chrono::milliseconds m_busyTimeout;
    QThread m_worker;
    QObject* m_workerContext = nullptr;
    // Made, used and destroyed on the worker thread only.
    std::unique_ptr<AccountDatabase> m_database;
};

} // namespace accounts
