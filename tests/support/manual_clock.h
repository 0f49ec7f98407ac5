#pragma once

#include "timer_service.h"

#include <chrono>

// Stands in for the steady clock while it lives; time moves only when told.
class ManualClock final : public MonotonicClock
{
public:
    ManualClock() { TimerService::instance().setClock(this); }
    ~ManualClock() override { TimerService::instance().setClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::chrono::milliseconds now() const override { return time; }

    // Moves time on and runs whatever ticks fell due.
    void advance(std::chrono::milliseconds by)
    {
        time += by;
        TimerService::instance().runDueTicks();
    }

private:
    std::chrono::milliseconds time{1'000'000};
};
