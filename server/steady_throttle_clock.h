// SPDX-License-Identifier: MIT

#pragma once

#include "server/throttle_clock.h"

namespace server {

// The clock the server's throttle reads: monotonic, so a change of the
// system's time moves no wait.
class SteadyThrottleClock final : public ThrottleClock
{
public:
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::now();
    }
};

} // namespace server
