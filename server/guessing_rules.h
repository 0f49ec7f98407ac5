// SPDX-License-Identifier: MIT

#pragma once

#include "server/guessing_throttle.h"

#include <QByteArray>

#include <chrono>

namespace server {

// The numbers of the rules; two of them are the operator's to set.
struct GuessingLimits
{
    int freeFailures = 5;
    std::chrono::seconds longestWait{900};
    std::chrono::seconds forgetAfter{24 * 3600};
    // The address's and the sign-ups' buckets hold this many tries and fill
    // again at as many per refill period; the account's ceiling lets no more
    // than accountTries through in any refill period.
    std::chrono::seconds refill{3600};
    int addressTries = 100;
    // --sign-in-ceiling
    int accountTries = 100;
    // --sign-ups-per-hour
    int signUps = 20;
    // How long a try counts as under way at most, when its server never
    // finished it (it was killed): far longer than any sign-in's queue,
    // hashing and statements take.
    std::chrono::seconds longestTry{300};
};

// The guessing throttle's rules, after OWASP's authentication guidance
// (throttle the guesser, not the owner), written once for every place their
// state is kept: a state and the time in, a decision and the new state out,
// with no clock, lock or storage of their own.
//
// Per account and client address together (a pair): the first freeFailures
// failed sign-ins cost nothing; after failure f (f >= freeFailures) the next
// try waits 2^(f - freeFailures) seconds, at most longestWait, and every try
// of the pair meanwhile is refused, the right password too, so a wait tells a
// guesser nothing. A success starts the pair afresh; so does forgetAfter
// without a failure. The owner, from another address, is another pair.
//
// Per account from every address (its ceiling) and per client address on
// every account: a bucket each, that a try empties by one. The address's
// holds addressTries and fills again at as many per refill; the ceiling
// holds a quarter of accountTries and fills again at the rest per refill, so
// that no refill period, the first included, sees more than accountTries
// tries on one account. A failure
// keeps its share; a success or an undecided try gives it back, so players
// who sign in often use up nothing.
//
// Per client address, sign-ups: a bucket of signUps; every judged sign-up
// keeps its share, made or refused, so the answer "taken" is no cheaper to
// ask for than an account.
class GuessingRules
{
public:
    using Decision = GuessingThrottle::Decision;
    using Outcome = GuessingThrottle::Outcome;
    // A moment on the clock the state is kept by (the server's steady clock,
    // or the database's), as the time since that clock's epoch.
    using Moment = std::chrono::nanoseconds;

    struct PairState
    {
        int failures = 0;
        int inFlight = 0;
        Moment inFlightSince{};
        Moment lastFailure{};
        Moment nextTry{};
    };

    // A bucket kept as the time it will be full again (the generic cell rate
    // algorithm): each try pushes that time one interval later, and the
    // bucket is empty while it lies a whole refill period ahead.
    struct BucketState
    {
        Moment fullAt{};
    };

    struct SignInState
    {
        PairState pair;
        BucketState account;
        BucketState address;
    };

    explicit GuessingRules(GuessingLimits limits = {});

    // The one key of an account and a client address together.
    static QByteArray pairKey(const QByteArray& account, const QByteArray& client);

    const GuessingLimits& limits() const { return m_limits; }

    // Go: the state now counts the try as a failure until finishSignIn().
    Decision beginSignIn(SignInState& state, Moment now) const;
    void finishSignIn(SignInState& state, Outcome outcome, Moment now) const;
    Decision beginSignUp(BucketState& state, Moment now) const;
    void finishSignUp(BucketState& state, Outcome outcome, Moment now) const;

    // How long a pair waits after its `failures`th failure.
    std::chrono::seconds waitAfter(int failures) const;

    // States that hold nothing a later decision needs, which a storage may
    // drop.
    bool isStale(const PairState& state, Moment now) const;
    static bool isStale(const BucketState& state, Moment now) { return state.fullAt <= now; }

private:
    // What time has undone: failures a day old, a try never finished.
    void age(PairState& state, Moment now) const;
    Moment pairWait(const PairState& state, Moment now) const;

    GuessingLimits m_limits;
};

} // namespace server
