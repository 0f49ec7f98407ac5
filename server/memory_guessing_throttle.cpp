// SPDX-License-Identifier: MIT

#include "server/memory_guessing_throttle.h"

namespace server {

// Keeps the throttle's state in four tables: by pair of account and client, by account and by
// client for sign-ins, and by client for sign-ups. A begin call locks m_mutex, drops stale keys,
// copies out what is kept, lets m_rules decide, and writes the changed state back if the answer is
// Go. The matching finish call brings the outcome and amends that state. The lock is released
// between the two, so other requests may change or push out the same keys meanwhile.
MemoryGuessingThrottle::MemoryGuessingThrottle(const clocks::Clock& clock, GuessingLimits limits,
                                               std::size_t capacity)
    : m_clock(clock), m_rules(limits), m_pairs(capacity), m_accounts(capacity),
      m_addresses(capacity), m_signUps(capacity)
{}

MemoryGuessingThrottle::Moment MemoryGuessingThrottle::now() const
{
    return m_clock.now().time_since_epoch();
}

// Takes no lock itself: the caller must hold m_mutex, and locking it again here on the same thread
// would be undefined behaviour.
void MemoryGuessingThrottle::dropStale(Moment now)
{
    m_pairs.dropStale(
        [this, now](const GuessingRules::PairState& state) { return m_rules.isStale(state, now); });
    const auto staleBucket = [now](const GuessingRules::BucketState& state) {
        return GuessingRules::isStale(state, now);
    };
    m_accounts.dropStale(staleBucket);
    m_addresses.dropStale(staleBucket);
    m_signUps.dropStale(staleBucket);
}

// Hands out copies, so what m_rules changes in them reaches the tables only when the caller writes
// it back. The caller holds m_mutex.
GuessingRules::SignInState MemoryGuessingThrottle::signInState(const QByteArray& pair,
                                                               const QByteArray& account,
                                                               const QByteArray& client)
{
    GuessingRules::SignInState state;
    if (const auto* kept = m_pairs.find(pair))
        state.pair = *kept;
    if (const auto* kept = m_accounts.find(account))
        state.account = *kept;
    if (const auto* kept = m_addresses.find(client))
        state.address = *kept;
    return state;
}

GuessingThrottle::Decision MemoryGuessingThrottle::beginSignIn(const QByteArray& account,
                                                               const QByteArray& client)
{
    const std::lock_guard lock(m_mutex);
    // Read once, so that stale keys are dropped and the try is judged by the same moment. The
    // local hides the method of that name, hence this->.
    const Moment now = this->now();
    dropStale(now);
    const QByteArray pair = GuessingRules::pairKey(account, client);
    GuessingRules::SignInState state = signInState(pair, account, client);
    const Decision decision = m_rules.beginSignIn(state, now);
    // A refused try writes nothing back, so it adds no key to the tables.
    if (decision.kind == Decision::Kind::Go) {
        m_pairs.touch(pair) = state.pair;
        m_accounts.touch(account) = state.account;
        m_addresses.touch(client) = state.address;
    }
    return decision;
}

void MemoryGuessingThrottle::finishSignIn(const QByteArray& account, const QByteArray& client,
                                          Outcome outcome)
{
    const std::lock_guard lock(m_mutex);
    const Moment now = this->now();
    const QByteArray pair = GuessingRules::pairKey(account, client);
    // A key dropped meanwhile (the tables were full) is finished as new:
    // what it held is lost either way.
    GuessingRules::SignInState state = signInState(pair, account, client);
    m_rules.finishSignIn(state, outcome, now);
    // A pair that the outcome leaves stale goes at once, without waiting for the next dropStale().
    if (m_rules.isStale(state.pair, now))
        m_pairs.remove(pair);
    else
        m_pairs.touch(pair) = state.pair;
    // Looked up and not touched, so an account or client dropped since the sign-in began is not
    // put back.
    if (auto* kept = m_accounts.find(account))
        *kept = state.account;
    if (auto* kept = m_addresses.find(client))
        *kept = state.address;
}

GuessingThrottle::Decision MemoryGuessingThrottle::beginSignUp(const QByteArray& client)
{
    const std::lock_guard lock(m_mutex);
    const Moment now = this->now();
    dropStale(now);
    GuessingRules::BucketState state;
    if (const auto* kept = m_signUps.find(client))
        state = *kept;
    const Decision decision = m_rules.beginSignUp(state, now);
    if (decision.kind == Decision::Kind::Go)
        m_signUps.touch(client) = state;
    return decision;
}

void MemoryGuessingThrottle::finishSignUp(const QByteArray& client, Outcome outcome)
{
    const std::lock_guard lock(m_mutex);
    // Changed in place through the pointer; a client that is no longer kept has nothing to amend.
    if (auto* kept = m_signUps.find(client))
        m_rules.finishSignUp(*kept, outcome, now());
}

// Locks as well, since other threads may be changing the table; m_mutex is mutable for the sake of
// these const readers.
std::size_t MemoryGuessingThrottle::pairsKept() const
{
    const std::lock_guard lock(m_mutex);
    return m_pairs.size();
}

std::size_t MemoryGuessingThrottle::accountsKept() const
{
    const std::lock_guard lock(m_mutex);
    return m_accounts.size();
}

std::size_t MemoryGuessingThrottle::addressesKept() const
{
    const std::lock_guard lock(m_mutex);
    return m_addresses.size();
}

std::size_t MemoryGuessingThrottle::signUpAddressesKept() const
{
    const std::lock_guard lock(m_mutex);
    return m_signUps.size();
}

} // namespace server
