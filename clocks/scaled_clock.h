// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"

namespace clocks {

// Another clock whose monotonic time runs 1/scale times as fast from the
// moment this one is made, so that a test's waits pass sooner while the
// program still counts and names them in its own seconds. Wall time is the
// other clock's unchanged: it is stored, and compared with other programs'.
class ScaledClock final : public Clock
{
public:
    // `scale` is above 0; 1 is the other clock itself.
    ScaledClock(const Clock& base, double scale)
        : m_base(base), m_start(base.now()), m_speed(1.0 / scale)
    {}

    std::chrono::steady_clock::time_point now() const override
    {
        const std::chrono::duration<double, std::chrono::steady_clock::period> passed =
            m_base.now() - m_start;
        return m_start +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(passed * m_speed);
    }
    std::chrono::system_clock::time_point wallNow() const override { return m_base.wallNow(); }

private:
    const Clock& m_base;
    const std::chrono::steady_clock::time_point m_start;
    const double m_speed;
};

} // namespace clocks
