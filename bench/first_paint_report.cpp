// SPDX-License-Identifier: MIT

// Linked into each child of bench_startup: as soon as a QCoreApplication
// exists, watches for the first paint of any widget, then prints the time,
// the peak memory, the processor time and the page faults, and ends the
// process. The child's own main stays exactly what it is in the program
// measured.

#include "bench/first_paint_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

double monotonicMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double peakMemoryMiB()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
#endif
}

double cpuMilliseconds()
{
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return double((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10000.0; // 100 ns ticks
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
#endif
}

double pageFaults()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.PageFaultCount);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
#endif
}

namespace {

class FirstPaintReport : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_reported) {
            m_reported = true;
            // Queued: the window's first frame is painted and flushed in one
            // go before control is back in the event loop.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::printf("%.3f %.2f %.2f %.0f\n", monotonicMilliseconds(), peakMemoryMiB(),
                                cpuMilliseconds(), pageFaults());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_reported = false;
};

void watchForFirstPaint()
{
    QCoreApplication::instance()->installEventFilter(
        new FirstPaintReport); // lives as long as the process
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForFirstPaint)
