// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>

namespace server {

// The time the guessing throttle reads, so tests can move it on without
// sleeping.
class ThrottleClock
{
public:
    virtual ~ThrottleClock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

} // namespace server
