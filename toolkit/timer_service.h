// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace toolkit {

// Every periodic timer of the app behind one Qt timer armed for the earliest
// deadline, so ten thousand timers cost one OS timer. Each tick comes one
// period after the one before it (the first, one period after the start).
class TimerService : public QObject
{
    Q_OBJECT

public:
    static TimerService& instance();

    std::uint64_t start(std::chrono::milliseconds period, std::function<void()> tick);
    void cancel(std::uint64_t id);
    std::size_t activeCount() const { return m_timers.size(); }

    // Replaces the clock (nullptr puts back the system's). The caller keeps
    // ownership.
    void setClock(const clocks::Clock* clock);
    // Runs every tick that is due by the clock, oldest deadline first. A timer
    // that fell behind by several periods, after a frozen UI or a suspended
    // machine, ticks once: the missed periods are dropped, and its next tick
    // is a whole period later.
    void runDueTicks();

private:
    TimerService();

    struct Timer
    {
        std::chrono::milliseconds deadline;
        std::chrono::milliseconds period;
        std::function<void()> tick;
    };

    std::chrono::milliseconds now() const;
    void arm();

    const clocks::Clock* m_clock = nullptr;
    std::uint64_t m_lastId = 0;
    std::map<std::uint64_t, Timer> m_timers;
    // (deadline, id), earliest first; ids break ties in order of start.
    std::set<std::pair<std::chrono::milliseconds, std::uint64_t>> m_deadlines;
    QTimer m_wakeUp;
    // The deadline m_wakeUp is armed for, so that starting a timer behind the
    // earliest one does not touch the OS timer.
    std::optional<std::chrono::milliseconds> m_armedFor;
};

} // namespace toolkit
