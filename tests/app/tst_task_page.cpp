// SPDX-License-Identifier: MIT

#include "app/task_page.h"
#include "tests/app/app_fixture.h"

#include <QLabel>

#include <limits>

namespace {

// Writes straight into the board, past the game's own draw. The slot number also goes in as the
// task's first constructor argument. An open page was built from the former board, so callers pop
// it and press Tasks again.
void putTask(std::size_t slot, std::int64_t reward, const QString& name)
{
    taskManager().taskList[slot] =
        std::make_shared<const Task>(static_cast<std::int64_t>(slot), reward, name);
}

void openTasks(AppFixture& app)
{
    app.logIn();
    app.press(QStringLiteral("Tasks"));
}

} // namespace

// The tests share one pattern: log in, open Tasks, overwrite the board, reopen the page so its
// cards match, then press a control by its text and look at the stack, the cards and the static
// numbers in Data.
class TaskPageTest : public QObject
{
    Q_OBJECT

private slots:
    void pressingAButton_paysOrNotAndChangesOnlyItsCard_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("complete");
        // Two rows per card give ten in all, so a handler tied to the wrong slot shows up under
        // that card's name.
        for (int slot = 0; slot < 5; ++slot) {
            QTest::addRow("Complete on card %d", slot) << slot << true;
            QTest::addRow("Refresh on card %d", slot) << slot << false;
        }
    }

    void pressingAButton_paysOrNotAndChangesOnlyItsCard()
    {
        QFETCH(int, slot);
        QFETCH(bool, complete);
        AppFixture app;
        openTasks(app);
        const QStringList names{QStringLiteral("Clean your room"), QStringLiteral("Go for a walk"),
                                QStringLiteral("Eat a healthy snack"),
                                QStringLiteral("Take a shower/bath"),
                                QStringLiteral("Take an hour of rest")};
        // Rewards run from 10 to 14, so paying out the wrong card gives a wrong sum. Completing
        // card 3 must lead to 1613 coins and happiness 43.
        for (std::size_t i = 0; i < 5; ++i)
            putTask(i, 10 + static_cast<std::int64_t>(i), names[qsizetype(i)]);
        app.stack().pop(); // the stack's own control, to rebuild with the board just set
        app.press(QStringLiteral("Tasks"));
        const QStringList before = app.taskCardTexts();
        // Measured after the page was reopened, so the difference below counts just what the
        // button pushed.
        const std::size_t depth = app.stack().depth();

        app.press((complete ? QStringLiteral("Complete: ") : QStringLiteral("Refresh: ")) +
                  names[slot]);

        QCOMPARE(app.stack().depth(), depth + 1);
        QVERIFY(app.topIs<TaskPage>());
        const QStringList after = app.taskCardTexts();
        QCOMPARE(after.size(), qsizetype(5));
        for (int i = 0; i < 5; ++i) {
            if (i == slot) {
                // The card's text starts with the name, followed by a space and a newline. The new
                // name may not be any of the five that were on the board, the replaced one
                // included.
                const QString newName = after[i].section(QStringLiteral(" \n"), 0, 0);
                QVERIFY2(!names.contains(newName), qPrintable(newName));
            } else {
                QCOMPARE(after[i], before[i]);
            }
        }
        // A login starts with 1600 coins and happiness 30. The largest sum here is 44, so the cap
        // at 100 plays no part.
        QCOMPARE(data().getCoinTotal(), 1600 + (complete ? 10 + slot : 0));
        QCOMPARE(data().getHappiness(), 30 + (complete ? 10 + slot : 0));
    }

    void complete_paysTheRewardIntoCoinsAndCappedHappiness_data()
    {
        QTest::addColumn<qint64>("coins");
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<qint64>("reward");
        QTest::addColumn<qint64>("coinsAfter");
        QTest::addColumn<qint64>("happinessAfter");

        // 95 + 12 would be 107, so happiness stops at 100 while the coins still get the full 12.
        QTest::newRow("capped at 100")
            << qint64(1600) << qint64(95) << qint64(12) << qint64(1612) << qint64(100);
        QTest::newRow("already 100")
            << qint64(0) << qint64(100) << qint64(19) << qint64(19) << qint64(100);
        QTest::newRow("just below the cap")
            << qint64(5) << qint64(80) << qint64(19) << qint64(24) << qint64(99);
        // Happiness may be negative and is not lifted to zero before the reward is added: -4 + 15
        // is 11.
        QTest::newRow("below zero")
            << qint64(7) << qint64(-4) << qint64(15) << qint64(22) << qint64(11);
        // Leaves room for 100 more, so adding the reward of 10 cannot overflow.
        const qint64 many = std::numeric_limits<qint64>::max() - 100;
        QTest::newRow("no upper limit on coins")
            << many << qint64(30) << qint64(10) << many + 10 << qint64(40);
    }

    void complete_paysTheRewardIntoCoinsAndCappedHappiness()
    {
        QFETCH(qint64, coins);
        QFETCH(qint64, happiness);
        QFETCH(qint64, reward);
        QFETCH(qint64, coinsAfter);
        QFETCH(qint64, happinessAfter);
        AppFixture app;
        openTasks(app);
        // The drawn tasks may include this name too; only slot 2 may have it.
        for (std::size_t slot = 0; slot < 5; ++slot)
            putTask(slot, 1, QStringLiteral("Another task %1").arg(slot));
        // Replaces the filler in slot 2, so a single control carries the name pressed below.
        putTask(2, reward, QStringLiteral("Meditate for 10 minutes"));
        app.stack().pop();
        app.press(QStringLiteral("Tasks"));
        // Set last, so that nothing done while logging in and opening pages can change the
        // starting values.
        Data::coinTotal = coins;
        Data::happiness = happiness;

        app.press(QStringLiteral("Complete: Meditate for 10 minutes"));

        QCOMPARE(data().getCoinTotal(), coinsAfter);
        QCOMPARE(data().getHappiness(), happinessAfter);
    }

    void back_opensANewPetPageShowingTheNewMood()
    {
        AppFixture app;
        openTasks(app);
        putTask(0, 19, QStringLiteral("Go for a walk"));
        app.stack().pop();
        app.press(QStringLiteral("Tasks"));
        // 60 + 19 gives 79, the mood the new pet page has to describe; the coins go from 1600 to
        // 1619.
        Data::happiness = 60;
        app.press(QStringLiteral("Complete: Go for a walk"));
        const std::size_t depth = app.stack().depth();

        app.press(QStringLiteral("Back"));

        // Back adds a page instead of popping one, so the depth grows.
        QCOMPARE(app.stack().depth(), depth + 1);
        QVERIFY(app.topIs<AnimalPage>());
        QVERIFY(app.showsText(QStringLiteral("Roduraz is a happy fox! Great job!")));
        QVERIFY(app.showsText(QStringLiteral("Coins: 1619")));
    }
};

QTEST_MAIN(TaskPageTest)
#include "tst_task_page.moc"
