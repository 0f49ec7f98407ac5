// SPDX-License-Identifier: MIT

#include "tests/support/manual_timers.h"
#include "toolkit/periodic_timer.h"
#include "toolkit/timer_service.h"

#include <QTest>

#include <vector>

using namespace toolkit;

using namespace std::chrono_literals;

// Tests periodic timers on a clock moved by hand, so that minutes pass at once and ticks have run
// by the time advance returns. The manual clock is declared before the timers in each test that
// uses it: locals go in reverse order, so the timers end before the service gets its own clock
// back. The last test uses no manual clock and waits for real ticks.
class TimerServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void ticks_comeOnEachTimersOwnPhase()
    {
        ManualTimers clock;
        std::vector<char> ticks;
        PeriodicTimer first = PeriodicTimer::start(5min, [&] { ticks.push_back('a'); });
        clock.advance(2min);
        PeriodicTimer second = PeriodicTimer::start(5min, [&] { ticks.push_back('b'); });

        // Stops at 4:59.999, one millisecond before the first timer is due.
        clock.advance(3min - 1ms);
        QVERIFY(ticks.empty());
        clock.advance(1ms); // 5 min after the first
        QCOMPARE(ticks, std::vector<char>{'a'});
        clock.advance(2min); // 5 min after the second
        QCOMPARE(ticks, (std::vector<char>{'a', 'b'}));
        clock.advance(3min); // 10 min after the first
        QCOMPARE(ticks, (std::vector<char>{'a', 'b', 'a'}));
    }

    void ticks_afterALongPause_comeOnceEach_andTheNextAFullPeriodLater()
    {
        ManualTimers clock;
        std::vector<char> ticks;
        PeriodicTimer first = PeriodicTimer::start(5min, [&] { ticks.push_back('a'); });
        clock.advance(1min);
        PeriodicTimer second = PeriodicTimer::start(5min, [&] { ticks.push_back('b'); });

        // A stall until 15:54: a was due at 5, 10, 15; b at 6, 11.
        clock.advance(14min + 54s);
        QCOMPARE(ticks, (std::vector<char>{'a', 'b'}));
        // b's old phase (16:00) is six seconds on: a second tick there would
        // take two steps in a moment.
        clock.advance(6s);
        // Ticks count from when the late ones ran, not from the old phase: 15:54 plus five minutes
        // makes 20:54 the next for both.
        QCOMPARE(ticks.size(), std::size_t(2));
        clock.advance(4min + 54s - 1ms);
        QCOMPARE(ticks.size(), std::size_t(2));
        clock.advance(1ms); // five minutes after the late ticks
        QCOMPARE(ticks, (std::vector<char>{'a', 'b', 'a', 'b'}));
    }

    void zeroPeriod_ticksOncePerCall_insteadOfForever()
    {
        ManualTimers clock;
        int ticks = 0;
        PeriodicTimer timer = PeriodicTimer::start(0ms, [&] { ++ticks; });
        // With a period of zero the next tick is due the moment one has run, so running ticks
        // until none is due would never end.
        clock.advance(1ms);
        QCOMPARE(ticks, 1);
        clock.advance(1ms);
        QCOMPARE(ticks, 2);
    }

    void cancel_stopsOnlyThatTimer()
    {
        ManualTimers clock;
        int firstTicks = 0;
        int secondTicks = 0;
        PeriodicTimer first = PeriodicTimer::start(5min, [&] { ++firstTicks; });
        PeriodicTimer second = PeriodicTimer::start(5min, [&] { ++secondTicks; });

        first.cancel();
        clock.advance(5min);
        // Two moves, because a single one of ten minutes would give only one late tick.
        clock.advance(5min);

        QVERIFY(!first.isActive());
        QCOMPARE(firstTicks, 0);
        QCOMPARE(secondTicks, 2);
    }

    void cancel_fromInsideItsOwnTick_endsTheTicks()
    {
        ManualTimers clock;
        int ticks = 0;
        // Declared before it is started, so that the callback can capture it and cancel it.
        PeriodicTimer timer;
        timer = PeriodicTimer::start(5min, [&] {
            ++ticks;
            timer.cancel();
        });

        clock.advance(20min);

        QCOMPARE(ticks, 1);
        // One long move gives one tick anyway, so it is this count that shows the timer is gone.
        QCOMPARE(TimerService::instance().activeCount(), std::size_t(0));
    }

    void handle_destroyedOrMoved_cancelsExactlyOnce()
    {
        ManualTimers clock;
        int ticks = 0;
        {
            PeriodicTimer original = PeriodicTimer::start(5min, [&] { ++ticks; });
            PeriodicTimer moved = std::move(original);
            // The move hands the registration over: the emptied handle must not cancel the timer
            // its successor now holds.
            QVERIFY(!original.isActive());
            QVERIFY(moved.isActive());
            clock.advance(5min);
            QCOMPARE(ticks, 1);
        }
        // The handle went out of scope with the block, which cancelled the timer, so ten more
        // minutes add nothing.
        clock.advance(10min);

        QCOMPARE(ticks, 1);
        QCOMPARE(TimerService::instance().activeCount(), std::size_t(0));
    }

    void realClock_firesThroughTheEventLoop()
    {
        int ticks = 0;
        PeriodicTimer timer = PeriodicTimer::start(20ms, [&] { ++ticks; });
        // Two ticks show that it repeats; the wait runs the event loop and gives up after five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
    }
};

QTEST_GUILESS_MAIN(TimerServiceTest)
#include "tst_timer_service.moc"
