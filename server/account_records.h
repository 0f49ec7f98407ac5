// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "accounts/account_result.h"

#include <QString>

#include <optional>

namespace server {

// Where the server keeps its accounts: the embedded store's file, or a
// PostgreSQL database that several servers share. Each hashing worker has
// one of its own and uses it from its own thread only; every call blocks,
// password hashing included.
class AccountRecords
{
public:
    virtual ~AccountRecords() = default;

    // Before any request. The problem, one line for whoever runs the
    // server, when the records cannot be used.
    virtual std::optional<QString> open() = 0;

    // Refused: the e-mail is already registered; RefusedAsLookalike: an
    // account's address looks like it. Looked for before the password is
    // hashed, so a sign-up for a taken address costs no hash; the store's
    // constraint still decides between sign-ups at once.
    virtual accounts::AccountResult registerAccount(const accounts::Registration& registration) = 0;
    // Refused: no such e-mail, or the wrong password.
    virtual accounts::AccountResult signIn(const accounts::Credentials& credentials) = 0;

    // As accounts::AccountDatabase's calls of the same names, with the same
    // rules: Refused when the credentials sign in to no account, or no
    // account has the address.
    virtual accounts::AccountResult changePassword(const accounts::Credentials& credentials,
                                                   const accounts::SecretBytes& newPassword) = 0;
    virtual accounts::AccountResult deleteAccount(const accounts::Credentials& credentials) = 0;
    virtual accounts::AccountResult setPassword(const QByteArray& emailKey,
                                                const accounts::SecretBytes& newPassword) = 0;
    virtual accounts::AccountResult deleteAccountsOf(const QByteArray& emailKey,
                                                     qint64& deleted) = 0;
    virtual accounts::AccountResult countAccounts(qint64& accounts) = 0;
    // Times in seconds since 1970.
    virtual accounts::AccountResult startPasswordReset(const QByteArray& emailKey,
                                                       const QByteArray& tokenHash,
                                                       qint64 expiresAt, QByteArray& email,
                                                       QByteArray& name) = 0;
    virtual accounts::AccountResult
    completePasswordReset(const QByteArray& tokenHash, qint64 now,
                          const accounts::SecretBytes& newPassword) = 0;

    // Why the last request was Unavailable, for the log: never an address, a
    // password or a hash.
    virtual QString problem() const = 0;
};

} // namespace server
