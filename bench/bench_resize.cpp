// SPDX-License-Identifier: MIT

// What dragging the window's bottom edge costs on each page: the window goes
// from its design height down to its smallest and back, a pixel at a time,
// and each step is laid out and painted as a player would see it.
//
//   QT_QPA_PLATFORM=offscreen build/ci/bench/bench_resize
//
// A step that takes longer than a frame (16.7 ms at 60 Hz) would show as a
// stutter.

#include "accounts/account_service.h"
#include "app/account_access.h"
#include "app/my_app.h"
#include "tests/support/widget_queries.h"
#include "toolkit/app_root.h"
#include "toolkit/page_stack.h"
#include "toolkit/tap_area.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class WelcomingAccounts final : public accounts::AccountService
{
public:
    void signIn(const QString&, const QString&, const QObject* receiver, Reply reply) override
    {
        // A zero timer delivers the reply from the event loop after signIn has returned, and drops
        // it if the receiver has been destroyed by then.
        QTimer::singleShot(0, receiver, [reply = std::move(reply)] { reply({true, QString()}); });
    }
    void registerAccount(const QString&, const QString&, const QString&, const QObject*,
                         Reply) override
    {}
    void changePassword(const QString&, const QString&, const QString&, const QObject*,
                        Reply) override
    {}
    void deleteAccount(const QString&, const QString&, const QObject*, Reply) override {}
};

void press(toolkit::AppWindow& window, const char* name)
{
    // The search starts from whichever view is on top now, so a list such as Login, Tasks walks
    // from page to page.
    if (toolkit::TapArea* area =
            findControl(window.pageStack().topView(), QString::fromLatin1(name)))
        area->click();
    settle();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    WelcomingAccounts accounts;
    setAccountService(&accounts);
    const toolkit::RootSettings settings = MyApp().build();
    const int tallest = settings.windowSize.height();
    const int shortest = settings.minimumWindowSize.height();

    std::printf("page    median step (ms)  slowest step (ms)  steps  (%d -> %d -> %d px)\n",
                tallest, shortest, tallest);
    const struct
    {
        const char* name;
        std::vector<const char*> presses;
    } pages[] = {
        {"login", {}},
        {"pet", {"Login"}},
        {"tasks", {"Login", "Tasks"}},
        {"shop", {"Login", "Shop"}},
        {"FAQ", {"Login", "FAQs"}},
    };
    for (const auto& page : pages) {
        const std::unique_ptr<toolkit::AppWindow> made = toolkit::AppWindow::create(settings);
        toolkit::AppWindow& window = *made;
        window.resize(settings.windowSize);
        window.show();
        settle();
        for (const char* name : page.presses)
            press(window, name);

        std::vector<double> steps;
        const auto stepTo = [&](int height) {
            QElapsedTimer timer;
            timer.start();
            window.resize(window.width(), height);
            settle();
            // Paints at once instead of waiting for a paint event, so the painting falls inside
            // the timed span.
            window.repaint();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
        };
        // Starts one below the tallest because the window already has that height. From 800 to 600
        // and back would give 200 + 200 = 400 steps.
        for (int height = tallest - 1; height >= shortest; --height)
            stepTo(height);
        for (int height = shortest + 1; height <= tallest; ++height)
            stepTo(height);
        const double slowest = *std::max_element(steps.begin(), steps.end());
        // Puts only the middle element in its sorted place; with 400 steps that is index 200, the
        // upper of the two middle values.
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        std::printf("%-6s  %16.2f  %17.2f  %5zu\n", page.name, steps[steps.size() / 2], slowest,
                    steps.size());
    }
    // Unset while the local service still exists, so no pointer to it outlives main.
    setAccountService(nullptr);
    return 0;
}
