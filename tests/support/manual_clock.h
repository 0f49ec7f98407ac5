// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"

#include <chrono>

// Stands in for the system's clocks: time moves only when told, its
// monotonic and its wall time alike.
class ManualClock final : public clocks::Clock
{
public:
    std::chrono::steady_clock::time_point now() const override { return m_now; }
    std::chrono::system_clock::time_point wallNow() const override { return m_wallNow; }

    void advance(std::chrono::nanoseconds by)
    {
        m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
        m_wallNow += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    }

private:
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
    // 2026-06-01 00:00 UTC: a fixed day, so that what a test stores does not
    // depend on when it runs.
    std::chrono::system_clock::time_point m_wallNow{std::chrono::seconds(1'780'272'000)};
};
