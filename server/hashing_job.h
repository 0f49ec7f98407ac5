// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "accounts/secret_bytes.h"
#include "server/account_records.h"

#include <QByteArray>

#include <optional>

namespace server {

// A request that passed every check the server makes up front and now needs
// the account store, with its password hashing. Runs on a hashing worker,
// never where connections are served.
class HashingJob
{
public:
    enum class Kind { SignUp, SignIn, ChangePassword, DeleteAccount, RequestReset, CompleteReset };

    // `client` is the throttle's key for the client's address.
    static HashingJob signUp(accounts::Registration registration, QByteArray client);
    static HashingJob signIn(accounts::Credentials credentials, QByteArray client);
    static HashingJob changePassword(accounts::Credentials credentials,
                                     accounts::SecretBytes newPassword, QByteArray client);
    static HashingJob deleteAccount(accounts::Credentials credentials, QByteArray client);
    static HashingJob requestReset(QByteArray emailKey, QByteArray client);
    static HashingJob completeReset(QByteArray tokenHash, accounts::SecretBytes newPassword,
                                    QByteArray client);

    Kind kind() const { return m_kind; }
    // Whether the throttle counts it as a try of a password, or of an
    // address, on account(): every kind but a sign-up and a reset's
    // completion, whose link is the secret.
    bool triesAccount() const;
    // The throttle's keys: the e-mail key (empty for a reset's completion)
    // and the client's.
    const QByteArray& account() const { return m_emailKey; }
    const QByteArray& client() const { return m_client; }

    // `now`, in seconds since 1970, is what reset links expire by.
    accounts::AccountResult run(AccountRecords& records, qint64 now);

    // After a reset request's run() was Accepted: where its mail goes, and
    // the link's secret.
    struct ResetMail
    {
        QByteArray email;
        QByteArray name;
        QByteArray token;
    };
    const std::optional<ResetMail>& resetMail() const { return m_resetMail; }

private:
    HashingJob(Kind kind, QByteArray client);

    Kind m_kind;
    QByteArray m_client;
    QByteArray m_emailKey;
    std::optional<accounts::Registration> m_registration;
    std::optional<accounts::Credentials> m_credentials;
    accounts::SecretBytes m_newPassword;
    QByteArray m_tokenHash;
    std::optional<ResetMail> m_resetMail;
};

} // namespace server
