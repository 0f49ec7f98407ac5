// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace toolkit {

class TimerService;

// A handle on one periodic timer of the TimerService. Empty until started;
// cancelling, or destroying the handle, stops the ticks.
class PeriodicTimer
{
public:
    PeriodicTimer() = default;
    PeriodicTimer(PeriodicTimer&& other) noexcept;
    PeriodicTimer& operator=(PeriodicTimer&& other) noexcept;
    ~PeriodicTimer();

    // Ticks every period, counted from now, on the UI thread.
    static PeriodicTimer start(std::chrono::milliseconds period, std::function<void()> tick);

    bool isActive() const { return m_id != 0; }
    void cancel();

private:
    explicit PeriodicTimer(std::uint64_t id) : m_id(id) {}

    std::uint64_t m_id = 0;
};

} // namespace toolkit
