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
    wakeUp.setSingleShot(true);
    connect(&wakeUp, &QTimer::timeout, this, &TimerService::runDueTicks);
}

std::chrono::milliseconds TimerService::now() const
{
    static const clocks::SystemClock systemClock;
    const clocks::Clock& source = clock ? *clock : systemClock;
    return std::chrono::duration_cast<std::chrono::milliseconds>(source.now().time_since_epoch());
}

std::uint64_t TimerService::start(std::chrono::milliseconds period, std::function<void()> tick)
{
    // A period of zero would be due again at once, for ever.
    period = std::max(period, std::chrono::milliseconds(1));
    const std::uint64_t id = ++lastId;
    const auto deadline = now() + period;
    timers.emplace(id, Timer{deadline, period, std::move(tick)});
    deadlines.emplace(deadline, id);
    arm();
    return id;
}

void TimerService::cancel(std::uint64_t id)
{
    const auto found = timers.find(id);
    if (found == timers.end())
        return;
    deadlines.erase({found->second.deadline, id});
    timers.erase(found);
    arm();
}

void TimerService::setClock(const clocks::Clock* replacement)
{
    clock = replacement;
    arm();
}

void TimerService::runDueTicks()
{
    const auto time = now();
    while (!deadlines.empty() && deadlines.begin()->first <= time) {
        const std::uint64_t id = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        Timer& timer = timers.at(id);
        // Counted from this tick, not from the missed deadline: after a
        // stall, the late tick and the next on the old phase could otherwise
        // come moments apart.
        timer.deadline = time + timer.period;
        deadlines.emplace(timer.deadline, id);
        // Copied, since the tick may cancel its own timer.
        const auto tick = timer.tick;
        tick();
    }
    arm();
}

void TimerService::arm()
{
    if (deadlines.empty()) {
        wakeUp.stop();
        armedFor.reset();
        return;
    }
    const auto earliest = deadlines.begin()->first;
    if (armedFor == earliest && wakeUp.isActive())
        return;
    armedFor = earliest;
    wakeUp.start(std::max(earliest - now(), std::chrono::milliseconds(0)));
}

} // namespace toolkit
