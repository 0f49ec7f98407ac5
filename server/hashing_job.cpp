// SPDX-License-Identifier: MIT

#include "server/hashing_job.h"

namespace server {

using accounts::AccountDatabase;

HashingJob::HashingJob(std::variant<accounts::Registration, accounts::Credentials> input,
                       QByteArray client)
    : m_input(std::move(input)), m_client(std::move(client))
{}

HashingJob HashingJob::signUp(accounts::Registration registration)
{
    return HashingJob(std::move(registration), {});
}

HashingJob HashingJob::signIn(accounts::Credentials credentials, QByteArray client)
{
    return HashingJob(std::move(credentials), std::move(client));
}

const QByteArray& HashingJob::account() const
{
    if (const auto* credentials = std::get_if<accounts::Credentials>(&m_input))
        return credentials->emailKey;
    return std::get<accounts::Registration>(m_input).emailKey;
}

AccountDatabase::Result HashingJob::run(AccountDatabase& database)
{
    if (const auto* credentials = std::get_if<accounts::Credentials>(&m_input))
        return database.signIn(*credentials);
    const AccountDatabase::Result result =
        database.registerAccount(std::get<accounts::Registration>(m_input));
    m_refusedAsLookalike =
        result == AccountDatabase::Result::Refused && database.refusedAsLookalike();
    return result;
}

} // namespace server
