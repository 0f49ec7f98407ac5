// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"

namespace clocks {

// The system's own clocks: what every program reads outside tests.
class SystemClock final : public Clock
{
public:
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override
    {
        return std::chrono::system_clock::now();
    }
};

} // namespace clocks
