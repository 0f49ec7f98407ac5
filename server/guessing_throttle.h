// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <chrono>

namespace server {

// Slows down whoever guesses: passwords, by signing in, and who plays, by
// signing up for addresses to see which are taken. A request asks begin…()
// before any hashing and reports how it went to finish…(); between the two
// the try counts as made (a failure, for a sign-in), so tries sent all at
// once get no more than tries sent one after another.
//
// The rules are GuessingRules, written once; this is where their state is
// kept: in the server's memory, or in the database that several servers
// share.
class GuessingThrottle
{
public:
    enum class Outcome {
        Succeeded,
        // A wrong password or an unknown address; for a sign-up, the address
        // was taken (it counts like one that was made).
        Failed,
        // Never judged (the store was unavailable, the queue full): as if
        // never tried.
        Undecided,
    };

    // Which rule asked for the wait, so the player is told why.
    enum class Limit {
        // This account from this client address: its failures.
        Pair,
        // This account from every address together: its hourly ceiling.
        Account,
        // This client address on every account: its hourly bucket.
        Address,
        // Sign-ups from this client address.
        SignUps,
    };

    struct Decision
    {
        enum class Kind { Go, Wait, Unavailable };
        Kind kind = Kind::Go;
        // For Wait: whole seconds, rounded up, at least one.
        std::chrono::seconds wait{0};
        Limit limit = Limit::Pair;

        static Decision go() { return {}; }
        static Decision waitFor(std::chrono::seconds wait, Limit limit)
        {
            return {Kind::Wait, wait, limit};
        }
        static Decision unavailable() { return {Kind::Unavailable, {}, Limit::Pair}; }
    };

    virtual ~GuessingThrottle() = default;

    // Go: call finish…() once the answer is known. Wait or Unavailable (the
    // database could not be asked): finish…() must not be called.
    virtual Decision beginSignIn(const QByteArray& account, const QByteArray& client) = 0;
    virtual void finishSignIn(const QByteArray& account, const QByteArray& client,
                              Outcome outcome) = 0;
    virtual Decision beginSignUp(const QByteArray& client) = 0;
    virtual void finishSignUp(const QByteArray& client, Outcome outcome) = 0;
};

} // namespace server
