// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_database.h"
#include "server/account_records.h"

namespace server {

// The accounts in an embedded store's file, through the store's own code:
// the same file the game keeps, with the same rules.
class SqliteAccountRecords final : public AccountRecords
{
public:
    // `path` may be relative.
    SqliteAccountRecords(const QString& path, accounts::PasswordHashLimits limits,
                         std::chrono::milliseconds busyTimeout);

    // Empty once the store is open for writing; otherwise the message that says why it is not.
    std::optional<QString> open() override;
    // This and the overrides down to completePasswordReset() hand their arguments to the method of
    // the same name in m_database and return its result unchanged, so a change to the account
    // rules belongs there.
    accounts::AccountResult registerAccount(const accounts::Registration& registration) override;
    accounts::AccountResult signIn(const accounts::Credentials& credentials) override;
    accounts::AccountResult changePassword(const accounts::Credentials& credentials,
                                           const accounts::SecretBytes& newPassword) override;
    accounts::AccountResult deleteAccount(const accounts::Credentials& credentials) override;
    accounts::AccountResult setPassword(const QByteArray& emailKey,
                                        const accounts::SecretBytes& newPassword) override;
    accounts::AccountResult deleteAccountsOf(const QByteArray& emailKey, qint64& deleted) override;
    accounts::AccountResult countAccounts(qint64& accounts) override;
    accounts::AccountResult startPasswordReset(const QByteArray& emailKey,
                                               const QByteArray& tokenHash, qint64 expiresAt,
                                               QByteArray& email, QByteArray& name) override;
    accounts::AccountResult
    completePasswordReset(const QByteArray& tokenHash, qint64 now,
                          const accounts::SecretBytes& newPassword) override;
    // Built afresh on each call from the problem m_database holds at that moment.
    QString problem() const override;

private:
    // Kept as given and made absolute only when a message is built, so a relative path follows the
    // current directory of that moment.
    QString m_path;
    // Held by value, so the store lives exactly as long as this object. This class adds no lock
    // around it.
    accounts::AccountDatabase m_database;
};

} // namespace server
