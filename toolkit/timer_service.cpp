// SPDX-License-Identifier: MIT

#include "toolkit/timer_service.h"

#include "clocks/system_clock.h"

#include <algorithm>

namespace toolkit {

TimerService& TimerService::instance()
{
    static TimerService service;
    return service;
}

TimerService::TimerService()
{
    m_wakeUp.setSingleShot(true);
    connect(&m_wakeUp, &QTimer::timeout, this, &TimerService::runDueTicks);
}

std::chrono::milliseconds TimerService::now() const
{
    static const clocks::SystemClock systemClock;
    const clocks::Clock& source = m_clock ? *m_clock : systemClock;
    return std::chrono::duration_cast<std::chrono::milliseconds>(source.now().time_since_epoch());
}

std::uint64_t TimerService::start(std::chrono::milliseconds period, std::function<void()> tick)
{
    // A period of zero would be due again at once, for ever.
    period = std::max(period, std::chrono::milliseconds(1));
    const std::uint64_t id = ++m_lastId;
    const auto deadline = now() + period;
    m_timers.emplace(id, Timer{deadline, period, std::move(tick)});
    m_deadlines.emplace(deadline, id);
    arm();
    return id;
}

void TimerService::cancel(std::uint64_t id)
{
    const auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    m_deadlines.erase({found->second.deadline, id});
    m_timers.erase(found);
    arm();
}

void TimerService::setClock(const clocks::Clock* replacement)
{
    m_clock = replacement;
    arm();
}

void TimerService::runDueTicks()
{
    const auto time = now();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= time) {
        const std::uint64_t id = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        Timer& timer = m_timers.at(id);
        // Counted from this tick, not from the missed deadline: after a
        // stall, the late tick and the next on the old phase could otherwise
        // come moments apart.
        timer.deadline = time + timer.period;
        m_deadlines.emplace(timer.deadline, id);
        // Copied, since the tick may cancel its own timer.
        const auto tick = timer.tick;
        tick();
    }
    arm();
}

void TimerService::arm()
{
    if (m_deadlines.empty()) {
        m_wakeUp.stop();
        m_armedFor.reset();
        return;
    }
    const auto earliest = m_deadlines.begin()->first;
    if (m_armedFor == earliest && m_wakeUp.isActive())
        return;
    m_armedFor = earliest;
    m_wakeUp.start(std::max(earliest - now(), std::chrono::milliseconds(0)));
}

} // namespace toolkit
