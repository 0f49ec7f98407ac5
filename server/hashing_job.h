// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "server/account_records.h"

#include <QByteArray>

#include <variant>

namespace server {

// A request that passed every check the server makes up front and now needs
// the account store, with its password hashing: a sign-up or a sign-in. Runs
// on a hashing worker, never where connections are served.
class HashingJob
{
public:
    // `client` is the throttle's key for the client's address.
    static HashingJob signUp(accounts::Registration registration, QByteArray client);
    static HashingJob signIn(accounts::Credentials credentials, QByteArray client);

    bool isSignIn() const { return std::holds_alternative<accounts::Credentials>(m_input); }
    // The throttle's keys: the e-mail key and the client's.
    const QByteArray& account() const;
    const QByteArray& client() const { return m_client; }

    AccountRecords::Result run(AccountRecords& records);
    // After run(): a sign-up refused because an account's address looks
    // like this one.
    bool refusedAsLookalike() const { return m_refusedAsLookalike; }

private:
    HashingJob(std::variant<accounts::Registration, accounts::Credentials> input,
               QByteArray client);

    std::variant<accounts::Registration, accounts::Credentials> m_input;
    QByteArray m_client;
    bool m_refusedAsLookalike = false;
};

} // namespace server
