// SPDX-License-Identifier: MIT

#pragma once

#include "server/postgres_connection.h"
#include "server/shared_throttle.h"

namespace server {

// The shared throttle in two tables of the accounts' database, on the
// database's clock, so every server counts the same tries at the same time.
// Each key's row is locked while it is read and written (the account's first,
// then the address's, in every transaction), so tries at once on several
// servers are counted one after another. Keys are stored as SHA-256 digests:
// the database holds no address a guesser tried. A try that a server never
// finished (it was killed) stops counting after a few minutes; keys without
// news for a day are dropped now and then.
class PostgresGuessingThrottle final : public SharedThrottle
{
public:
    // How long a try counts as under way at most: far longer than any
    // sign-in's queue, hashing and statements take.
    static constexpr std::chrono::seconds longestTry{300};

    explicit PostgresGuessingThrottle(PostgresConnection& connection);

    Decision begin(const QByteArray& account, const QByteArray& client) override;
    void finish(const QByteArray& account, const QByteArray& client,
                GuessingThrottle::Outcome outcome) override;

private:
    Decision decide(const QByteArray& account, const QByteArray& client);
    bool settle(const QByteArray& account, const QByteArray& client,
                GuessingThrottle::Outcome outcome);

    PostgresConnection& m_connection;
    unsigned m_begun = 0;
};

} // namespace server
