// SPDX-License-Identifier: MIT

#include "server/memory_guessing_throttle.h"

#include <algorithm>

namespace server {

namespace {

constexpr std::chrono::steady_clock::duration addressInterval =
    MemoryGuessingThrottle::addressRefill / MemoryGuessingThrottle::addressTries;

std::chrono::seconds roundedUp(std::chrono::steady_clock::duration wait)
{
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
}

} // namespace

MemoryGuessingThrottle::MemoryGuessingThrottle(const ThrottleClock& clock, std::size_t capacity)
    : m_clock(clock), m_accounts(capacity), m_addresses(capacity)
{}

std::chrono::seconds MemoryGuessingThrottle::waitAfter(int failures)
{
    const int doublings = failures - freeFailures;
    if (doublings < 0)
        return std::chrono::seconds(0);
    // 2^10 s already lies past the longest wait.
    if (doublings >= 10)
        return longestWait;
    return std::min(longestWait, std::chrono::seconds(1LL << doublings));
}

void MemoryGuessingThrottle::forgetOldFailures(AccountState& state, TimePoint now) const
{
    if (state.failures > 0 && now - state.lastFailure >= forgetAfter) {
        state.failures = 0;
        state.nextTry = {};
    }
}

std::optional<std::chrono::seconds> MemoryGuessingThrottle::begin(const QByteArray& account,
                                                                  const QByteArray& client)
{
    const std::lock_guard lock(m_mutex);
    const TimePoint now = m_clock.now();
    m_accounts.dropStale([now](const AccountState& state) {
        return state.inFlight == 0 &&
               (state.failures == 0 || now - state.lastFailure >= forgetAfter);
    });
    m_addresses.dropStale([now](const AddressState& state) { return state.fullAt <= now; });

    if (AccountState* state = m_accounts.find(account)) {
        forgetOldFailures(*state, now);
        if (now < state->nextTry)
            return roundedUp(state->nextTry - now);
        // Tries already under way count as failures until they are judged,
        // so a guesser gains nothing by sending many at once.
        const int counted = state->failures + state->inFlight;
        if (state->inFlight > 0 && counted >= freeFailures)
            return std::max(std::chrono::seconds(1), waitAfter(counted));
    }

    const TimePoint fullAt =
        std::max(now, m_addresses.find(client) ? m_addresses.find(client)->fullAt : now);
    const TimePoint afterThisTry = fullAt + addressInterval;
    if (afterThisTry - now > addressRefill)
        return roundedUp(afterThisTry - addressRefill - now);

    m_addresses.touch(client).fullAt = afterThisTry;
    ++m_accounts.touch(account).inFlight;
    return std::nullopt;
}

void MemoryGuessingThrottle::giveBackAddressTry(const QByteArray& client, TimePoint now)
{
    if (AddressState* state = m_addresses.find(client))
        state->fullAt = std::max(now, state->fullAt - addressInterval);
}

void MemoryGuessingThrottle::finish(const QByteArray& account, const QByteArray& client,
                                    Outcome outcome)
{
    const std::lock_guard lock(m_mutex);
    const TimePoint now = m_clock.now();
    if (AccountState* state = m_accounts.find(account))
        state->inFlight = std::max(0, state->inFlight - 1);

    switch (outcome) {
    case Outcome::Succeeded:
        giveBackAddressTry(client, now);
        if (AccountState* state = m_accounts.find(account)) {
            if (state->inFlight == 0) {
                m_accounts.remove(account);
            } else {
                state->failures = 0;
                state->nextTry = {};
            }
        }
        return;
    case Outcome::Failed: {
        AccountState& state = m_accounts.touch(account);
        forgetOldFailures(state, now);
        ++state.failures;
        state.lastFailure = now;
        state.nextTry = now + waitAfter(state.failures);
        return;
    }
    case Outcome::Undecided:
        giveBackAddressTry(client, now);
        return;
    }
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

} // namespace server
