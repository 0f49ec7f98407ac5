// SPDX-License-Identifier: MIT

#include "server/hashing_job.h"

namespace server {

HashingJob::HashingJob(std::variant<accounts::Registration, accounts::Credentials> input,
                       QByteArray client)
    : m_input(std::move(input)), m_client(std::move(client))
{}

HashingJob HashingJob::signUp(accounts::Registration registration, QByteArray client)
{
    return HashingJob(std::move(registration), std::move(client));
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

AccountRecords::Result HashingJob::run(AccountRecords& records)
{
    if (const auto* credentials = std::get_if<accounts::Credentials>(&m_input))
        return records.signIn(*credentials);
    const AccountRecords::Result result =
        records.registerAccount(std::get<accounts::Registration>(m_input));
    m_refusedAsLookalike =
        result == AccountRecords::Result::Refused && records.refusedAsLookalike();
    return result;
}

} // namespace server
