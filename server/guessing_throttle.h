// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

namespace server {

// Slows down whoever guesses passwords: per account (its e-mail key, whether
// or not an account has it) and per client address. A sign-in asks begin()
// before any hashing and reports how it went to finish(); between the two
// the try counts as made, so tries sent all at once get no more than tries
// sent one after another.
//
// An interface, so that several servers can later share one throttle kept in
// their common database.
class GuessingThrottle
{
public:
    enum class Outcome {
        Succeeded,
        Failed,
        // Never judged (the store was unavailable, the queue full): as if
        // never tried.
        Undecided,
    };

    virtual ~GuessingThrottle() = default;

    // Empty: go ahead, and call finish() once the answer is known. Else how
    // long to wait, in whole seconds rounded up, and finish() must not be
    // called.
    virtual std::optional<std::chrono::seconds> begin(const QByteArray& account,
                                                      const QByteArray& client) = 0;
    virtual void finish(const QByteArray& account, const QByteArray& client, Outcome outcome) = 0;
};

} // namespace server
