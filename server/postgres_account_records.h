// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/password_hasher.h"
#include "accounts/sign_in_check.h"
#include "server/account_records.h"
#include "server/postgres_connection.h"

namespace server {

// The accounts in a PostgreSQL database that several servers share, with
// the embedded store's rules: one account per e-mail key (the unique
// constraint decides, never a look first), no sign-up that looks like
// another account, and the same judgement of a sign-in. Each hashing worker
// has its own connection, so the workers bound the connections.
class PostgresAccountRecords final : public AccountRecords
{
public:
    PostgresAccountRecords(QByteArray uri, accounts::PasswordHashLimits limits);

    std::optional<QString> open() override;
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
    QString problem() const override { return m_connection.problem(); }
    // For the shared guessing throttle, which runs on the same worker.
    PostgresConnection& connection() { return m_connection; }

private:
    accounts::AccountResult fail(const PostgresResult& result, const char* action,
                                 bool inTransaction = true);
    // Refused when an account has the address or one like it; Accepted when
    // none has, for now.
    accounts::AccountResult lookFirst(const accounts::Registration& registration);
    void replaceHash(qint64 id, const QByteArray& oldHash, const accounts::SecretBytes& password);
    // The row that credentials sign in to, and the hash they matched.
    struct SignedInRow
    {
        qint64 id = 0;
        QByteArray hash;
        bool setAside = false;
    };
    accounts::AccountResult lookUp(const QByteArray& emailKey, accounts::StoredSignIn& stored,
                                   QList<qint64>& setAsideIds);
    accounts::AccountResult judge(const accounts::Credentials& credentials, SignedInRow& row);
    accounts::AccountResult promoteSetAside(const QByteArray& emailKey, qint64 deletedId);
    // Empty, logged, when hashing fails.
    QByteArray hashOf(const accounts::SecretBytes& password);
    accounts::AccountResult commit(const char* action);
    accounts::AccountResult rollBackWith(accounts::AccountResult result);

    PostgresConnection m_connection;
    accounts::PasswordHasher m_hasher;
};

} // namespace server
