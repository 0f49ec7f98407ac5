// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/manual_clock.h"
#include "toolkit/timer_service.h"

#include <chrono>

// The app's timers on a manual clock while this lives: each move of time
// runs whatever ticks fell due.
class ManualTimers final
{
public:
    ManualTimers() { toolkit::TimerService::instance().setClock(&m_clock); }
    ~ManualTimers() { toolkit::TimerService::instance().setClock(nullptr); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    void advance(std::chrono::milliseconds by)
    {
        m_clock.advance(by);
        toolkit::TimerService::instance().runDueTicks();
    }

private:
    ManualClock m_clock;
};
