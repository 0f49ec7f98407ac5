// SPDX-License-Identifier: MIT

#pragma once

#include "server/guessing_rules.h"
#include "server/guessing_throttle.h"
#include "server/postgres_connection.h"

namespace server {

// The guessing throttle that every server on one database shares, in tables
// of that database, on the database's clock, so spreading guesses or sign-ups
// over servers gains nothing. Asked on the hashing worker, on its connection,
// after the server's own throttle let the try through and before any
// hashing; it waits for the database, so never where connections are served.
//
// Each key's row is locked (FOR UPDATE) while the rules read and write it,
// the pair's first, then the account's, then the address's, in every
// transaction, so tries at once on several servers are counted one after
// another and never wait for each other in a circle. Keys are stored as
// SHA-256 digests: the database holds no address a guesser tried. A try that
// a server never finished (it was killed) stops counting after
// GuessingLimits::longestTry; keys that hold nothing more are dropped now and
// then.
class PostgresGuessingThrottle final : public GuessingThrottle
{
public:
    PostgresGuessingThrottle(PostgresConnection& connection, GuessingLimits limits);

    Decision beginSignIn(const QByteArray& account, const QByteArray& client) override;
    void finishSignIn(const QByteArray& account, const QByteArray& client,
                      Outcome outcome) override;
    Decision beginSignUp(const QByteArray& client) override;
    void finishSignUp(const QByteArray& client, Outcome outcome) override;

private:
    struct Keys
    {
        QByteArray pair;
        QByteArray account;
        QByteArray client;
    };
    using Moment = GuessingRules::Moment;

    bool beginTransaction();
    bool lockSignIn(const Keys& keys, GuessingRules::SignInState& state, Moment& now);
    bool writeSignIn(const Keys& keys, const GuessingRules::SignInState& state, Moment now);
    bool lockSignUp(const QByteArray& client, GuessingRules::BucketState& state, Moment& now);
    void commitOrWarn(bool written);
    void dropStaleNowAndThen();

    PostgresConnection& m_connection;
    const GuessingRules m_rules;
    unsigned m_begun = 0;
};

} // namespace server
