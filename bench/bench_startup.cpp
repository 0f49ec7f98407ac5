// Time from process start to the first painted login page, against a bare
// Qt window measured in the same run. The parent runs both children in
// turns; each child prints the monotonic time of its first paint.
//
//   xvfb-run -a build/ci/bench/bench_startup        (a real X window)
//   QT_QPA_PLATFORM=offscreen build/ci/bench/bench_startup

#include "app_root.h"
#include "my_app.h"
#include "page_stack.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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
                    std::printf("%.3f\n", monotonicMilliseconds());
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
    AppWindow window(MyApp().build());
    FirstPaint paint(window.pageStack().topView());
    window.show();
    return QApplication::exec();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double timeChild(const QString& self, const QString& mode)
{
    QProcess child;
    const double started = monotonicMilliseconds();
    child.start(self, {mode});
    child.waitForFinished(30000);
    const double painted = QString::fromLatin1(child.readAllStandardOutput()).toDouble();
    return painted - started;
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
    constexpr int rounds = 15;
    std::vector<double> bare;
    std::vector<double> game;
    // One warm-up each, so that the disk cache treats both alike.
    timeChild(self, QStringLiteral("--bare"));
    timeChild(self, QStringLiteral("--game"));
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(timeChild(self, QStringLiteral("--bare")));
        game.push_back(timeChild(self, QStringLiteral("--game")));
    }
    const double bareMedian = median(bare);
    const double gameMedian = median(game);
    std::printf("process start to first paint, median of %d runs\n", rounds);
    std::printf("  bare Qt window: %.1f ms\n", bareMedian);
    std::printf("  login page:     %.1f ms\n", gameMedian);
    std::printf("  ratio:          %.2f (target under 1.5)\n", gameMedian / bareMedian);
    return 0;
}
