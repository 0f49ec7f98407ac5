// SPDX-License-Identifier: MIT

// Time from process start to the first painted login page, and the peak
// memory by then, against a bare Qt window measured in the same run. The
// parent runs both children in turns; each child prints the monotonic time
// of its first paint and its peak resident memory.
//
//   xvfb-run -a build/ci/bench/bench_startup        (a real X window)
//   QT_QPA_PLATFORM=offscreen build/ci/bench/bench_startup
//   scripts/bench-windows                           (the Windows build, Wine)

#include "app/my_app.h"
#include "toolkit/app_root.h"
#include "toolkit/page_stack.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

// The same clock in every process of the machine (CLOCK_MONOTONIC on Linux,
// the performance counter on Windows), so a child's reading can be compared
// with the parent's.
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

// Prints the time of the first paint of `watched` and ends the process.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget* watched) { watched->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::printf("%.3f %.2f\n", monotonicMilliseconds(), peakMemoryMiB());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

int runBareWindow(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(480, 820);
    FirstPaint paint(&window);
    window.show();
    return QApplication::exec();
}

int runGame(int argc, char* argv[])
{
    QApplication application(argc, argv);
    toolkit::AppWindow window(MyApp().build());
    FirstPaint paint(window.pageStack().topView());
    window.show();
    return QApplication::exec();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Sample
{
    double startMs = 0;
    double peakMiB = 0;
};

// Runs one child; `arguments` (e.g. -platform offscreen) are handed on.
Sample runChild(const QString& self, const QString& mode, const QStringList& arguments)
{
    QProcess child;
    const double started = monotonicMilliseconds();
    child.start(self, QStringList{mode} + arguments);
    child.waitForFinished(60000);
    const QStringList fields =
        QString::fromLatin1(child.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() != 2) {
        std::fprintf(stderr, "bench_startup: the %s child printed no first paint\n",
                     qPrintable(mode));
        std::exit(1);
    }
    return {fields[0].toDouble() - started, fields[1].toDouble()};
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::string_view(argv[1]) == "--bare")
        return runBareWindow(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--game")
        return runGame(argc, argv);

    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList handedOn = QCoreApplication::arguments().mid(1);
    constexpr int rounds = 15;
    std::vector<double> bareMs, gameMs, bareMiB, gameMiB;
    // One warm-up each, so that the disk cache treats both alike.
    runChild(self, QStringLiteral("--bare"), handedOn);
    runChild(self, QStringLiteral("--game"), handedOn);
    for (int round = 0; round < rounds; ++round) {
        const Sample bare = runChild(self, QStringLiteral("--bare"), handedOn);
        const Sample game = runChild(self, QStringLiteral("--game"), handedOn);
        bareMs.push_back(bare.startMs);
        gameMs.push_back(game.startMs);
        bareMiB.push_back(bare.peakMiB);
        gameMiB.push_back(game.peakMiB);
    }
    std::printf("process start to first paint, median of %d runs\n", rounds);
    std::printf("  bare Qt window: %.1f ms, peak memory %.1f MiB\n", median(bareMs),
                median(bareMiB));
    std::printf("  login page:     %.1f ms, peak memory %.1f MiB\n", median(gameMs),
                median(gameMiB));
    std::printf("  ratio:          %.2f time (target under 1.5), %.2f memory\n",
                median(gameMs) / median(bareMs), median(gameMiB) / median(bareMiB));
    return 0;
}
