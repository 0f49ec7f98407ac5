// SPDX-License-Identifier: MIT

#include "toolkit/periodic_timer.h"

#include "toolkit/timer_service.h"

#include <utility>

namespace toolkit {

// Owns one timer of the shared TimerService through its id, 0 meaning none; a move leaves 0 in the
// source, so two handles never hold the same timer.
PeriodicTimer::PeriodicTimer(PeriodicTimer&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

PeriodicTimer& PeriodicTimer::operator=(PeriodicTimer&& other) noexcept
{
    if (this != &other) {
        // Otherwise the timer held so far would tick on with no handle to stop it.
        cancel();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

PeriodicTimer::~PeriodicTimer()
{
    cancel();
}

PeriodicTimer PeriodicTimer::start(std::chrono::milliseconds period, std::function<void()> tick)
{
    return PeriodicTimer(TimerService::instance().start(period, std::move(tick)));
}

void PeriodicTimer::cancel()
{
    if (m_id != 0)
        TimerService::instance().cancel(std::exchange(m_id, 0));
}

} // namespace toolkit
