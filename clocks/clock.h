// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>

namespace clocks {

// The time that timers, deadlines and stored expiries are read from, so that
// a test can move it on at will (tests/support/manual_clock.h) instead of
// waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic: what waits and periods are measured by, so a change of the
    // system's time moves none of them.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Wall time: for moments that outlive the process or are shared with
    // other machines, such as when a stored reset link expires.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

} // namespace clocks
