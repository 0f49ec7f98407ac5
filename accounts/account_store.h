// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"
#include "accounts/password_hash_limits.h"
#include "accounts/store_folder.h"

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
//
// A store made with `folderUse` Exclusive keeps every other program out of
// the file while it exists, and refuses every request with
// AccountMessages::accountsInUse while a game uses the file: for work that
// must not happen under a running game, such as deleting an account from
// the command line.
class AccountStore final : public AccountService
{
public:
    explicit AccountStore(const QString& databasePath,
                          PasswordHashLimits limits = PasswordHashLimits::interactive(),
                          std::chrono::milliseconds busyTimeout = std::chrono::seconds(5),
                          StoreFolder::Use folderUse = StoreFolder::Use::Shared);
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
    void changePassword(const QString& email, const QString& password, const QString& newPassword,
                        const QObject* receiver, Reply reply) override;
    void deleteAccount(const QString& email, const QString& password, const QObject* receiver,
                       Reply reply) override;

private:
    using Work = std::function<AccountAnswer(AccountDatabase&)>;

    void dispatch(const QObject* receiver, Reply reply, Work work);
    void runOnWorker(std::function<void()> task);

    QString m_path;
    PasswordHashLimits m_limits;
    std::chrono::milliseconds m_busyTimeout;
    StoreFolder::Use m_folderUse;
    QThread m_worker;
    QObject* m_workerContext = nullptr;
    // Made, used and destroyed on the worker thread only.
    std::unique_ptr<AccountDatabase> m_database;
};

} // namespace accounts
