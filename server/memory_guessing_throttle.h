// SPDX-License-Identifier: MIT

#pragma once

#include "server/bounded_table.h"
#include "server/guessing_throttle.h"
#include "server/throttle_clock.h"

#include <chrono>
#include <cstddef>
#include <mutex>

namespace server {

// The guessing throttle of one server, in memory (after OWASP's
// authentication guidance):
//
// Per account: the first freeFailures failed sign-ins cost nothing; after
// failure f (f >= freeFailures) the next try waits 2^(f - freeFailures)
// seconds, at most longestWait, and every try meanwhile is refused, the right
// password too, so a wait tells a guesser nothing. A success starts the
// account afresh; so does a day without a failure.
//
// Per client address: a bucket of addressTries failed sign-ins that fills
// again at addressTries per addressRefill, so one address cannot guess its way
// through many accounts either.
//
// Each table holds at most `capacity` keys, the oldest dropped first, so a
// flood of made-up addresses costs bounded memory. The lock is held only to
// read and write a key's state, never while a password is hashed.
class MemoryGuessingThrottle final : public GuessingThrottle
{
public:
    static constexpr int freeFailures = 5;
    static constexpr std::chrono::seconds longestWait{900};
    static constexpr std::chrono::hours forgetAfter{24};
    static constexpr int addressTries = 100;
    static constexpr std::chrono::seconds addressRefill{3600};
    static constexpr std::size_t defaultCapacity = 100'000;

    explicit MemoryGuessingThrottle(const ThrottleClock& clock,
                                    std::size_t capacity = defaultCapacity);

    // How long an account waits after its `failures`th failure; the shared
    // throttle of several servers keeps the same rules.
    static std::chrono::seconds waitAfter(int failures);

    std::optional<std::chrono::seconds> begin(const QByteArray& account,
                                              const QByteArray& client) override;
    void finish(const QByteArray& account, const QByteArray& client, Outcome outcome) override;

    // For tests of the bound.
    std::size_t accountsKept() const;
    std::size_t addressesKept() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct AccountState
    {
        int failures = 0;
        int inFlight = 0;
        TimePoint lastFailure{};
        TimePoint nextTry{};
    };

    // A bucket kept as the time it will be full again (the generic cell rate
    // algorithm): each failure pushes that time one refill interval later,
    // and the bucket is empty while it lies a whole refill period ahead.
    struct AddressState
    {
        TimePoint fullAt{};
    };

    void forgetOldFailures(AccountState& state, TimePoint now) const;
    void giveBackAddressTry(const QByteArray& client, TimePoint now);

    const ThrottleClock& m_clock;
    mutable std::mutex m_mutex;
    BoundedTable<AccountState> m_accounts;
    BoundedTable<AddressState> m_addresses;
};

} // namespace server
