// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/timer_service.h"

#include <chrono>

// Stands in for the steady clock while it lives; time moves only when told.
class ManualClock final : public toolkit::MonotonicClock
{
public:
    ManualClock() { toolkit::TimerService::instance().setClock(this); }
    ~ManualClock() override { toolkit::TimerService::instance().setClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::chrono::milliseconds now() const override { return time; }

    // Moves time on and runs whatever ticks fell due.
    void advance(std::chrono::milliseconds by)
    {
        time += by;
        toolkit::TimerService::instance().runDueTicks();
    }

private:
    std::chrono::milliseconds time{1'000'000};
};
