// SPDX-License-Identifier: MIT

#include "server/guessing_rules.h"

#include <algorithm>

namespace server {

namespace {

using Moment = GuessingRules::Moment;
using BucketState = GuessingRules::BucketState;
using Limit = GuessingThrottle::Limit;

Moment intervalOf(std::chrono::seconds refill, int tries)
{
    return Moment(refill) / std::max(1, tries);
}

// How long until one more try fits in the bucket; zero when it fits now.
Moment bucketWait(const BucketState& state, std::chrono::seconds refill, int tries, Moment now)
{
    const Moment afterThisTry = std::max(now, state.fullAt) + intervalOf(refill, tries);
    return afterThisTry - now > Moment(refill) ? afterThisTry - Moment(refill) - now
                                               : Moment::zero();
}

void take(BucketState& state, std::chrono::seconds refill, int tries, Moment now)
{
    state.fullAt = std::max(now, state.fullAt) + intervalOf(refill, tries);
}

void giveBack(BucketState& state, std::chrono::seconds refill, int tries, Moment now)
{
    state.fullAt = std::max(now, state.fullAt - intervalOf(refill, tries));
}

std::chrono::seconds roundedUp(Moment wait)
{
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
}

} // namespace

GuessingRules::GuessingRules(GuessingLimits limits) : m_limits(limits) {}

// A client's key holds no space (see ClientAddress), so no two pairs share
// one.
QByteArray GuessingRules::pairKey(const QByteArray& account, const QByteArray& client)
{
    return client + ' ' + account;
}

std::chrono::seconds GuessingRules::waitAfter(int failures) const
{
    const int doublings = failures - m_limits.freeFailures;
    if (doublings < 0)
        return std::chrono::seconds(0);
    // 2^30 s lies past any longest wait worth having.
    if (doublings >= 30)
        return m_limits.longestWait;
    return std::min(m_limits.longestWait, std::chrono::seconds(1LL << doublings));
}

void GuessingRules::age(PairState& state, Moment now) const
{
    if (state.inFlight > 0 && now - state.inFlightSince >= Moment(m_limits.longestTry))
        state.inFlight = 0;
    if (state.failures > 0 && now - state.lastFailure >= Moment(m_limits.forgetAfter)) {
        state.failures = 0;
        state.nextTry = {};
    }
}

bool GuessingRules::isStale(const PairState& state, Moment now) const
{
    PairState aged = state;
    age(aged, now);
    return aged.inFlight == 0 && aged.failures == 0;
}

Moment GuessingRules::pairWait(const PairState& state, Moment now) const
{
    if (now < state.nextTry)
        return state.nextTry - now;
    // Tries already under way count as failures until they are judged, so a
    // guesser gains nothing by sending many at once.
    const int counted = state.failures + state.inFlight;
    if (state.inFlight > 0 && counted >= m_limits.freeFailures)
        return std::max(Moment(std::chrono::seconds(1)), Moment(waitAfter(counted)));
    return Moment::zero();
}

GuessingRules::Decision GuessingRules::beginSignIn(SignInState& state, Moment now) const
{
    age(state.pair, now);
    // The longest wait of the three is when a try can be let through; the
    // player is told the rule behind it.
    struct Refusal
    {
        Moment wait;
        Limit limit;
    };
    const Refusal refusals[] = {
        {pairWait(state.pair, now), Limit::Pair},
        {bucketWait(state.account, m_limits.refill, m_limits.accountTries, now), Limit::Account},
        {bucketWait(state.address, m_limits.refill, m_limits.addressTries, now), Limit::Address},
    };
    const Refusal* longest =
        std::max_element(std::begin(refusals), std::end(refusals),
                         [](const Refusal& a, const Refusal& b) { return a.wait < b.wait; });
    if (longest->wait > Moment::zero())
        return Decision::waitFor(roundedUp(longest->wait), longest->limit);

    ++state.pair.inFlight;
    state.pair.inFlightSince = now;
    take(state.account, m_limits.refill, m_limits.accountTries, now);
    take(state.address, m_limits.refill, m_limits.addressTries, now);
    return Decision::go();
}

void GuessingRules::finishSignIn(SignInState& state, Outcome outcome, Moment now) const
{
    age(state.pair, now);
    state.pair.inFlight = std::max(0, state.pair.inFlight - 1);
    switch (outcome) {
    case Outcome::Succeeded:
        // The pair's failures go; the account's ceiling keeps what others
        // failed, so an owner who signs in often gives a guesser nothing.
        state.pair.failures = 0;
        state.pair.nextTry = {};
        giveBack(state.account, m_limits.refill, m_limits.accountTries, now);
        giveBack(state.address, m_limits.refill, m_limits.addressTries, now);
        return;
    case Outcome::Failed:
        ++state.pair.failures;
        state.pair.lastFailure = now;
        state.pair.nextTry = now + Moment(waitAfter(state.pair.failures));
        return;
    case Outcome::Undecided:
        giveBack(state.account, m_limits.refill, m_limits.accountTries, now);
        giveBack(state.address, m_limits.refill, m_limits.addressTries, now);
        return;
    }
}

GuessingRules::Decision GuessingRules::beginSignUp(BucketState& state, Moment now) const
{
    const Moment wait = bucketWait(state, m_limits.refill, m_limits.signUps, now);
    if (wait > Moment::zero())
        return Decision::waitFor(roundedUp(wait), Limit::SignUps);
    take(state, m_limits.refill, m_limits.signUps, now);
    return Decision::go();
}

void GuessingRules::finishSignUp(BucketState& state, Outcome outcome, Moment now) const
{
    if (outcome == Outcome::Undecided)
        giveBack(state, m_limits.refill, m_limits.signUps, now);
}

} // namespace server
