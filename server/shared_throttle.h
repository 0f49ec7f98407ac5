// SPDX-License-Identifier: MIT

#pragma once

#include "server/guessing_throttle.h"

#include <QByteArray>

#include <chrono>

namespace server {

// The guessing throttle that every server on one database shares, with the
// rules of MemoryGuessingThrottle, so spreading guesses over servers gains a
// guesser nothing. Asked on the hashing worker, after the server's own
// throttle let the try through and before any hashing; it waits for the
// database, so never where connections are served.
class SharedThrottle
{
public:
    struct Decision
    {
        enum class Kind { Go, Wait, Unavailable };
        Kind kind = Kind::Unavailable;
        std::chrono::seconds wait{0};
    };

    virtual ~SharedThrottle() = default;

    // Go: the try counts as made until finish(). Wait: refused for `wait`.
    // Unavailable: the database could not be asked, and finish() must not be
    // called.
    virtual Decision begin(const QByteArray& account, const QByteArray& client) = 0;
    virtual void finish(const QByteArray& account, const QByteArray& client,
                        GuessingThrottle::Outcome outcome) = 0;
};

} // namespace server
