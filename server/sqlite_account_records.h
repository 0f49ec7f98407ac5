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
    SqliteAccountRecords(const QString& path, accounts::PasswordHashLimits limits,
                         std::chrono::milliseconds busyTimeout);

    bool open(QString& problem) override;
    Result registerAccount(const accounts::Registration& registration) override;
    bool refusedAsLookalike() const override { return m_database.refusedAsLookalike(); }
    Result signIn(const accounts::Credentials& credentials) override;
    Result changePassword(const accounts::Credentials& credentials,
                          const accounts::SecretBytes& newPassword) override;
    Result deleteAccount(const accounts::Credentials& credentials) override;
    Result setPassword(const QByteArray& emailKey,
                       const accounts::SecretBytes& newPassword) override;
    Result deleteAccountsOf(const QByteArray& emailKey, qint64& deleted) override;
    Result countAccounts(qint64& accounts) override;
    Result startPasswordReset(const QByteArray& emailKey, const QByteArray& tokenHash,
                              qint64 expiresAt, QByteArray& email, QByteArray& name) override;
    Result completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                 const accounts::SecretBytes& newPassword) override;
    QString problem() const override;

private:
    QString m_path;
    accounts::AccountDatabase m_database;
};

} // namespace server
