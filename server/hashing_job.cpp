// SPDX-License-Identifier: MIT

#include "server/hashing_job.h"

#include "server/reset_token.h"

namespace server {

using accounts::AccountResult;

// Carries one account request from the network side to a hashing worker as a single movable value.
// The static makers are the one way in from outside: each sets the kind and moves in just the
// inputs that kind needs, leaving the other fields empty. run() later switches on the same kind
// and dereferences those optionals unchecked, so a new kind needs its maker and its case to agree.
// account() and client() stay readable after run(), for settling the throttle.
HashingJob::HashingJob(Kind kind, QByteArray client) : m_kind(kind), m_client(std::move(client)) {}

HashingJob HashingJob::signUp(accounts::Registration registration, QByteArray client)
{
    HashingJob job(Kind::SignUp, std::move(client));
    // Copied before the move below, which may leave the registration's own key empty.
    job.m_emailKey = registration.emailKey;
    job.m_registration = std::move(registration);
    return job;
}

HashingJob HashingJob::signIn(accounts::Credentials credentials, QByteArray client)
{
    HashingJob job(Kind::SignIn, std::move(client));
    job.m_emailKey = credentials.emailKey;
    job.m_credentials = std::move(credentials);
    return job;
}

HashingJob HashingJob::changePassword(accounts::Credentials credentials,
                                      accounts::SecretBytes newPassword, QByteArray client)
{
    HashingJob job(Kind::ChangePassword, std::move(client));
    job.m_emailKey = credentials.emailKey;
    job.m_credentials = std::move(credentials);
    job.m_newPassword = std::move(newPassword);
    return job;
}

HashingJob HashingJob::deleteAccount(accounts::Credentials credentials, QByteArray client)
{
    HashingJob job(Kind::DeleteAccount, std::move(client));
    job.m_emailKey = credentials.emailKey;
    job.m_credentials = std::move(credentials);
    return job;
}

HashingJob HashingJob::requestReset(QByteArray emailKey, QByteArray client)
{
    HashingJob job(Kind::RequestReset, std::move(client));
    job.m_emailKey = std::move(emailKey);
    return job;
}

HashingJob HashingJob::completeReset(QByteArray tokenHash, accounts::SecretBytes newPassword,
                                     QByteArray client)
{
    HashingJob job(Kind::CompleteReset, std::move(client));
    job.m_tokenHash = std::move(tokenHash);
    job.m_newPassword = std::move(newPassword);
    return job;
}

bool HashingJob::triesAccount() const
{
    // A reset's completion has an empty m_emailKey, so counting it would put all such jobs under
    // one shared account key.
    return m_kind != Kind::SignUp && m_kind != Kind::CompleteReset;
}

AccountResult HashingJob::run(AccountRecords& records, qint64 now)
{
    switch (m_kind) {
    case Kind::SignUp:
        return records.registerAccount(*m_registration);
    case Kind::SignIn:
        return records.signIn(*m_credentials);
    case Kind::ChangePassword:
        return records.changePassword(*m_credentials, m_newPassword);
    case Kind::DeleteAccount:
        return records.deleteAccount(*m_credentials);
    case Kind::RequestReset: {
        // Made here, off the network thread, and only now: the answer went
        // out before, the same for every address.
        ResetMail mail{{}, {}, ResetToken::make()};
        // Both terms must be in seconds: a validity of 30 minutes would add 1800 to `now`.
        const qint64 expiresAt =
            now + std::chrono::duration_cast<std::chrono::seconds>(ResetToken::validFor).count();
        // The records get only the token's hash; the token itself stays in `mail`, whose empty
        // address and name this call fills in.
        const AccountResult result = records.startPasswordReset(
            m_emailKey, ResetToken::hashOf(mail.token), expiresAt, mail.email, mail.name);
        // On any other result m_resetMail stays empty and the unused token goes with the local.
        if (result == AccountResult::Accepted)
            m_resetMail = std::move(mail);
        return result;
    }
    case Kind::CompleteReset:
        return records.completePasswordReset(m_tokenHash, now, m_newPassword);
    }
    // Every kind returns above; this answers only for a value outside the enum.
    return AccountResult::Unavailable;
}

} // namespace server
