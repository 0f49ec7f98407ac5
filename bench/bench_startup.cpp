// SPDX-License-Identifier: MIT

// Start-up to the first painted login page, against three yardsticks built
// with the same Qt: a bare window of the game's size, the same window with
// one label and one line edit, and that window over the login page's
// background at the size shown. Four children are started in turns, in
// a rotating order so that none always follows another; each prints the
// time of its first paint, its peak resident memory, and the processor time
// it used and the page faults it took by then. The game's child is the
// game's own main.
//
//   xvfb-run -a build/ci/bench/bench_startup [rounds [game arguments...]]
//                                                       (a real X window)
//   ... bench_startup 31 --account-server https://127.0.0.1:8443
//                                                       (the game with its
//                                                       account server's module)
//   QT_QPA_PLATFORM=offscreen build/ci/bench/bench_startup
//   scripts/bench-windows                               (the Windows build, Wine)

#include "bench/first_paint_report.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Child
{
    const char* name;
    const char* label; // in the ratios
    QString program;
    QStringList arguments;
    std::vector<double> startMs, peakMiB, cpuMs, faults;
};

void runOnce(Child& child)
{
    QProcess process;
    const double started = monotonicMilliseconds();
    process.start(child.program, child.arguments);
    process.waitForFinished(60000);
    const QStringList fields =
        QString::fromLatin1(process.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() != 4) {
        std::fprintf(stderr, "bench_startup: %s printed no first paint\n%s", child.name,
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    child.startMs.push_back(fields[0].toDouble() - started);
    child.peakMiB.push_back(fields[1].toDouble());
    child.cpuMs.push_back(fields[2].toDouble());
    child.faults.push_back(fields[3].toDouble());
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

using Children = std::array<Child, 4>; // the game last

void printRow(const char* what, const char* unit, const Children& children,
              std::vector<double> Child::*figure, int decimals = 1)
{
    std::printf("%-22s", what);
    for (const Child& child : children) {
        const std::vector<double>& values = child.*figure;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("  %7.*f %-3s (%.*f-%.*f)", decimals, median(values), unit, decimals, *low,
                    decimals, *high);
    }
    const double game = median(children.back().*figure);
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        const double yardstick = median(children[i].*figure);
        // A platform that counts no page faults gets no ratio.
        if (yardstick > 0)
            std::printf("%s %.2fx %s", i == 0 ? " " : ",", game / yardstick, children[i].label);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const QString folder = QCoreApplication::applicationDirPath() + u'/';
#ifdef Q_OS_WIN
    const QString suffix = QStringLiteral(".exe");
#else
    const QString suffix;
#endif
    const QString anchor = folder + QStringLiteral("bench_startup_anchor") + suffix;
    const QString game = folder + QStringLiteral("bench_startup_game") + suffix;
    const QStringList gameArguments = QCoreApplication::arguments().mid(2);
    Children children{
        Child{"bare window", "bare", anchor, {QStringLiteral("--bare")}, {}, {}, {}, {}},
        Child{"window with text", "text", anchor, {QStringLiteral("--text")}, {}, {}, {}, {}},
        Child{"text and picture", "picture", anchor, {QStringLiteral("--picture")}, {}, {}, {}, {}},
        Child{"game (login page)", "", game, gameArguments, {}, {}, {}, {}},
    };
    // One warm-up each, so that the disk cache treats all alike.
    for (Child& child : children) {
        runOnce(child);
        child.startMs.clear();
        child.peakMiB.clear();
        child.cpuMs.clear();
        child.faults.clear();
    }
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < children.size(); ++i)
            runOnce(children[(std::size_t(round) + i) % children.size()]);

    std::printf("start to first paint, medians of %d interleaved runs (range)%s%s\n", rounds,
                gameArguments.isEmpty() ? "" : "; the game with ",
                qPrintable(gameArguments.join(u' ')));
    std::printf("%-22s", "");
    for (const Child& child : children)
        std::printf("  %-26s", child.name);
    std::printf("  game against\n");
    printRow("start to first paint", "ms", children, &Child::startMs);
    printRow("CPU by first paint", "ms", children, &Child::cpuMs);
    printRow("peak memory", "MiB", children, &Child::peakMiB);
    printRow("page faults by then", "", children, &Child::faults, 0);
    std::printf("targets: peak memory at most 1.07x text and 1.05x picture (the floor), first "
                "paint and CPU at most 1.2x text\n");
    return 0;
}
