// SPDX-License-Identifier: MIT

#include "server/guessing_rules.h"

#include <algorithm>

namespace server {

namespace {

using Moment = GuessingRules::Moment;
using BucketState = GuessingRules::BucketState;
using Limit = GuessingThrottle::Limit;

// A bucket's shape: `capacity` tries at once, then one every `interval`.
struct Shape
{
    Moment interval;
    int capacity;
};

// As many tries at once as it lets through in a refill period.
Shape evenShape(std::chrono::seconds refill, int tries)
{
    const int capacity = std::max(1, tries);
    return {Moment(refill) / capacity, capacity};
}

// No more than `tries` in any refill period: a quarter of them at once, the
// rest one by one across the period. A guesser with many addresses gets no
// more in its first hour than in any other, while one address, which its
// pair's waits hold to far fewer than a quarter, never reaches it alone.
Shape ceilingShape(std::chrono::seconds refill, int tries)
{
    const int capacity = std::max(1, tries / 4);
    return {Moment(refill) / std::max(1, tries - capacity), capacity};
}

// How long until one more try fits in the bucket; zero when it fits now.
Moment bucketWait(const BucketState& state, Shape shape, Moment now)
{
    const Moment afterThisTry = std::max(now, state.fullAt) + shape.interval;
    const Moment tolerance = shape.interval * shape.capacity;
    return afterThisTry - now > tolerance ? afterThisTry - tolerance - now : Moment::zero();
}

void take(BucketState& state, Shape shape, Moment now)
{
    state.fullAt = std::max(now, state.fullAt) + shape.interval;
}

void giveBack(BucketState& state, Shape shape, Moment now)
{
    state.fullAt = std::max(now, state.fullAt - shape.interval);
}

Shape accountShape(const GuessingLimits& limits)
{
    return ceilingShape(limits.refill, limits.accountTries);
}

Shape addressShape(const GuessingLimits& limits)
{
    return evenShape(limits.refill, limits.addressTries);
}

Shape signUpShape(const GuessingLimits& limits)
{
    return evenShape(limits.refill, limits.signUps);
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
        {bucketWait(state.account, accountShape(m_limits), now), Limit::Account},
        {bucketWait(state.address, addressShape(m_limits), now), Limit::Address},
    };
    const Refusal* longest =
        std::max_element(std::begin(refusals), std::end(refusals),
                         [](const Refusal& a, const Refusal& b) { return a.wait < b.wait; });
    if (longest->wait > Moment::zero())
        return Decision::waitFor(roundedUp(longest->wait), longest->limit);

    ++state.pair.inFlight;
    state.pair.inFlightSince = now;
    take(state.account, accountShape(m_limits), now);
    take(state.address, addressShape(m_limits), now);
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
        giveBack(state.account, accountShape(m_limits), now);
        giveBack(state.address, addressShape(m_limits), now);
        return;
    case Outcome::Failed:
        ++state.pair.failures;
        state.pair.lastFailure = now;
        state.pair.nextTry = now + Moment(waitAfter(state.pair.failures));
        return;
    case Outcome::Undecided:
        giveBack(state.account, accountShape(m_limits), now);
        giveBack(state.address, addressShape(m_limits), now);
        return;
    }
}

GuessingRules::Decision GuessingRules::beginSignUp(BucketState& state, Moment now) const
{
    const Moment wait = bucketWait(state, signUpShape(m_limits), now);
    if (wait > Moment::zero())
        return Decision::waitFor(roundedUp(wait), Limit::SignUps);
    take(state, signUpShape(m_limits), now);
    return Decision::go();
}

void GuessingRules::finishSignUp(BucketState& state, Outcome outcome, Moment now) const
{
    if (outcome == Outcome::Undecided)
        giveBack(state, signUpShape(m_limits), now);
}

} // namespace server
