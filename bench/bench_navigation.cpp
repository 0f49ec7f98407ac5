// SPDX-License-Identifier: MIT

// How the cost of opening a page and the memory of a covered page grow with
// the depth of the page stack. Pages are opened the way taps open them, in
// the cycle pet -> tasks -> pet -> shop -> pet -> ... First, the memory of
// the whole process after a tour of every page, costume and mood, against
// the memory at the first pet page.
//
//   QT_QPA_PLATFORM=offscreen build/ci/bench/bench_navigation
//
// One stack is kept at each measured depth and the samples are taken from
// the stacks in turn, so that whatever else the machine does falls on all
// depths alike.

#include "app/animal_page.h"
#include "app/my_app.h"
#include "app/questions_page.h"
#include "app/shop_page.h"
#include "app/task_page.h"
#include "tests/support/widget_queries.h"
#include "toolkit/app_root.h"
#include "toolkit/large_buffers.h"
#include "toolkit/page_stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#endif
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int pushesPerCycle = 4;

void openNext(toolkit::PageStack& stack)
{
    const toolkit::BuildContext context(stack, stack.depth() - 1);
    switch (stack.depth() % pushesPerCycle) {
    case 1:
    case 3:
        toolkit::openPage<AnimalPage>(context);
        break;
    case 2:
        toolkit::openPage<TaskPage>(context);
        break;
    default:
        toolkit::openPage<ShopPage>(context);
        break;
    }
    // The covered view goes once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::size_t heapInUse()
{
#ifdef _WIN32
    std::size_t used = 0;
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    }
    return used;
#else
    return mallinfo2().uordblks;
#endif
}

double residentMiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
#endif
}

// Opens a page the way a tap does and paints it, so that its pictures are
// decoded as a player would see them.
template <typename Kind> void showPage(toolkit::PageStack& stack)
{
    toolkit::openPage<Kind>(toolkit::BuildContext(stack, stack.depth() - 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stack.topView()->repaint();
}

// The game's window without its account store, which this does not measure
// and which would take its place in the user's own data folder.
toolkit::RootSettings gameWithoutAccounts()
{
    toolkit::RootSettings settings = MyApp().build();
    settings.afterFirstFrame = nullptr;
    return settings;
}

void back(toolkit::PageStack& stack)
{
    stack.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stack.topView()->repaint();
}

// Every costume in every mood on the pet page, with the tasks, the shop and
// the FAQ opened from each, returning through their back arrows.
void tourEveryPageCostumeAndMood(double& atFirstPetPage, double& afterTour)
{
    const std::unique_ptr<toolkit::AppWindow> window =
        toolkit::AppWindow::create(gameWithoutAccounts());
    window->show();
    settle();
    toolkit::PageStack& stack = window->pageStack();
    showPage<AnimalPage>(stack);
    settle();
    atFirstPetPage = residentMiB();
    for (int costume = 0; costume < 4; ++costume) {
        for (const qint64 happiness : {10, 50, 90}) {
            AnimalImage::topHatEquipped = costume == 1;
            AnimalImage::shoesEquipped = costume == 2;
            AnimalImage::bdayHatEquipped = costume == 3;
            Data::happiness = happiness;
            animalImage().refreshImage();
            showPage<TaskPage>(stack);
            back(stack);
            showPage<ShopPage>(stack);
            back(stack);
            showPage<QuestionsPage>(stack);
            back(stack);
        }
    }
    settle();
    afterTour = residentMiB();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    toolkit::handLargeBuffersBackToTheSystem();
    QApplication application(argc, argv);
    double atFirstPetPage = 0;
    double afterTour = 0;
    tourEveryPageCostumeAndMood(atFirstPetPage, afterTour);

    constexpr std::array<std::size_t, 3> depths{10, 1000, 10000};
    constexpr int samples = 201;

    std::vector<std::unique_ptr<toolkit::AppWindow>> windows;
    std::size_t heapPerPageSamples = 0;
    double heapPerPage = 0;
    for (const std::size_t depth : depths) {
        windows.push_back(toolkit::AppWindow::create(gameWithoutAccounts()));
        windows.back()->show();
        settle();
        toolkit::PageStack& stack = windows.back()->pageStack();
        // Memory: what the covered pages of the deepest stack take, each,
        // counted from a depth where Qt's own caches have settled (before
        // that they shrink as they warm, which would flatter the figure).
        constexpr std::size_t counted = 2000;
        while (stack.depth() < std::min(depth, counted))
            openNext(stack);
        settle();
        const std::size_t heapBefore = heapInUse();
        while (stack.depth() < depth)
            openNext(stack);
        settle();
        if (depth == depths.back()) {
            heapPerPageSamples = depth - counted;
            heapPerPage = double(heapInUse() - heapBefore) / double(heapPerPageSamples);
        }
    }

    std::vector<std::vector<double>> costs(depths.size());
    for (int sample = 0; sample < samples; ++sample) {
        for (std::size_t i = 0; i < depths.size(); ++i) {
            toolkit::PageStack& stack = windows[i]->pageStack();
            QElapsedTimer timer;
            timer.start();
            for (int push = 0; push < pushesPerCycle; ++push)
                openNext(stack);
            costs[i].push_back(double(timer.nsecsElapsed()) / 1000.0 / pushesPerCycle);
            // Back to the measured depth, untimed.
            for (int pop = 0; pop < pushesPerCycle; ++pop)
                stack.pop();
            settle();
        }
    }

    std::printf("depth   median push+build per page (us), %d cycles of %d pushes\n", samples,
                pushesPerCycle);
    std::vector<double> medians;
    for (std::size_t i = 0; i < depths.size(); ++i) {
        medians.push_back(median(costs[i]));
        std::printf("%6zu  %8.1f\n", depths[i], medians.back());
    }
    std::printf("cost at depth %zu / cost at depth %zu: %.2f (target under 1.5)\n", depths.back(),
                depths.front(), medians.back() / medians.front());
    std::printf("resident memory at the first pet page %.1f MiB, after a tour of every page, "
                "costume and mood %.1f MiB: %+.1f MiB (target at most +2)\n",
                atFirstPetPage, afterTour, afterTour - atFirstPetPage);
    std::printf("heap per covered page: %.0f bytes over %zu pages (target under 2048)\n",
                heapPerPage, heapPerPageSamples);
    return 0;
}
