// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"
#include "server/bounded_table.h"
#include "server/guessing_rules.h"
#include "server/guessing_throttle.h"

#include <cstddef>
#include <mutex>

namespace server {

// The guessing throttle of one server, in its memory, by its steady clock.
//
// Each table holds at most `capacity` keys, the oldest dropped first, so a
// flood of made-up accounts, addresses or pairs of them costs bounded memory.
// The lock is held only to read and write a key's state, never while a
// password is hashed.
class MemoryGuessingThrottle final : public GuessingThrottle
{
public:
    static constexpr std::size_t defaultCapacity = 100'000;

    MemoryGuessingThrottle(const clocks::Clock& clock, GuessingLimits limits = {},
                           std::size_t capacity = defaultCapacity);

    Decision beginSignIn(const QByteArray& account, const QByteArray& client) override;
    void finishSignIn(const QByteArray& account, const QByteArray& client,
                      Outcome outcome) override;
    Decision beginSignUp(const QByteArray& client) override;
    void finishSignUp(const QByteArray& client, Outcome outcome) override;

    // For tests of the bound.
    std::size_t pairsKept() const;
    std::size_t accountsKept() const;
    std::size_t addressesKept() const;
    std::size_t signUpAddressesKept() const;

private:
    using Moment = GuessingRules::Moment;

    Moment now() const;
    void dropStale(Moment now);
    // What the tables keep of a sign-in's three keys; new ones start empty.
    GuessingRules::SignInState signInState(const QByteArray& pair, const QByteArray& account,
                                           const QByteArray& client);

    const clocks::Clock& m_clock;
    const GuessingRules m_rules;
    mutable std::mutex m_mutex;
    BoundedTable<GuessingRules::PairState> m_pairs;
    BoundedTable<GuessingRules::BucketState> m_accounts;
    BoundedTable<GuessingRules::BucketState> m_addresses;
    BoundedTable<GuessingRules::BucketState> m_signUps;
};

} // namespace server
