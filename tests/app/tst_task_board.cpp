// SPDX-License-Identifier: MIT

#include "app/TaskManager.h"
#include "app/task_page.h"
#include "tests/app/model_fixture.h"
#include "tests/app/scripted_draws.h"

#include <QSet>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>

namespace {

QString text(std::int64_t index)
{
    return taskSuggestions[static_cast<std::size_t>(index)].toString();
}

std::int64_t indexOf(const QString& taskName)
{
    const auto found = std::find(taskSuggestions.begin(), taskSuggestions.end(), taskName);
    return found == taskSuggestions.end() ? -1 : found - taskSuggestions.begin();
}

// Puts the given texts, by index into taskSuggestions, on the shared board.
void setBoard(std::array<std::int64_t, TaskManager::slotCount> texts)
{
    for (std::size_t slot = 0; slot < texts.size(); ++slot)
        taskManager().taskList[slot] =
            std::make_shared<const Task>(static_cast<std::int64_t>(slot), 15, text(texts[slot]));
}

QSet<QString> textsOn(const TaskManager& board)
{
    QSet<QString> texts;
    for (const auto& task : board.getTaskList())
        texts.insert(task->getTaskName());
    return texts;
}

// What every slot of a dealt board must hold, whatever the draws were.
void verifyWellFormed(const TaskManager& board)
{
    const auto& tasks = board.getTaskList();
    for (std::size_t slot = 0; slot < tasks.size(); ++slot) {
        const Task& task = *tasks[slot];
        QCOMPARE(task.taskID, static_cast<std::int64_t>(slot));
        QVERIFY2(task.getReward() >= 10 && task.getReward() <= 19,
                 qPrintable(QString::number(task.getReward())));
        QVERIFY2(indexOf(task.getTaskName()) >= 0, qPrintable(task.getTaskName()));
    }
}

} // namespace

class TaskBoardTest : public QObject
{
    Q_OBJECT

private slots:
    // A board dealt with real draws, so that no test's scripted draws are
    // spent on dealing the shared board.
    void init() { dealFreshBoard(); }

    void toString_givesTwoLineCardText_data()
    {
        QTest::addColumn<qint64>("reward");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cardText");

        QTest::newRow("walk") << qint64(14) << QStringLiteral("Go for a walk")
                              << QStringLiteral("Go for a walk \nCoins: 14");
        QTest::newRow("apostrophe")
            << qint64(19) << QStringLiteral("Get something done you've been putting off")
            << QStringLiteral("Get something done you've been putting off \nCoins: 19");
        QTest::newRow("empty task") << qint64(0) << QString() << QStringLiteral(" \nCoins: 0");
    }

    void toString_givesTwoLineCardText()
    {
        QFETCH(qint64, reward);
        QFETCH(QString, name);
        QFETCH(QString, cardText);

        QCOMPARE(Task(0, reward, name).toString(), cardText);
    }

    void emptyTask_holdsDefaults()
    {
        const Task empty;
        QCOMPARE(empty.taskID, std::int64_t(-1));
        QCOMPARE(empty.getReward(), std::int64_t(0));
        QVERIFY(empty.getTaskName().isEmpty());
    }

    void construction_drawsRewardThenTextPerSlotAndKeepsRepeats()
    {
        // Slots 1 and 3 get the same text; nothing may replace it, so exactly
        // the ten scripted draws are made.
        ScriptedDraws draws({0, 4, 9, 2, 3, 7, 5, 2, 1, 0});
        const TaskManager board;

        QCOMPARE(draws.left(), std::size_t(0));
        QVERIFY(std::all_of(draws.bounds.begin(), draws.bounds.end(),
                            [](std::int64_t bound) { return bound == 10; }));
        const std::int64_t rewards[] = {10, 19, 13, 15, 11};
        const std::int64_t texts[] = {4, 2, 7, 2, 0};
        for (std::size_t slot = 0; slot < 5; ++slot) {
            const Task& task = *board.getTaskList()[slot];
            QCOMPARE(task.taskID, static_cast<std::int64_t>(slot));
            QCOMPARE(task.getReward(), rewards[slot]);
            QCOMPARE(task.getTaskName(), text(texts[slot]));
        }
    }

    void refreshTask_rejectsTextsOnAnySlotIncludingItsOwn()
    {
        setBoard({0, 1, 2, 3, 4});
        const auto before = taskManager().getTaskList();
        // reward 3, then texts 2 (slot 2), 0 (the refreshed slot's own), 4,
        // and finally 8, which is free.
        ScriptedDraws draws({3, 2, 0, 4, 8});

        taskManager().refreshTask(0);

        QCOMPARE(draws.left(), std::size_t(0));
        const auto& after = taskManager().getTaskList();
        QCOMPARE(after[0]->taskID, std::int64_t(0));
        QCOMPARE(after[0]->getReward(), std::int64_t(13));
        QCOMPARE(after[0]->getTaskName(), text(8));
        for (std::size_t slot = 1; slot < 5; ++slot)
            QCOMPARE(after[slot], before[slot]);
    }

    void refreshTask_keepsRepeatsOnOtherSlots()
    {
        setBoard({6, 6, 1, 2, 6});
        const auto before = taskManager().getTaskList();
        ScriptedDraws draws({0, 6, 9});

        taskManager().refreshTask(2);

        QCOMPARE(taskManager().getTaskList()[2]->getTaskName(), text(9));
        for (std::size_t slot : {0, 1, 3, 4})
            QCOMPARE(taskManager().getTaskList()[slot], before[slot]);
    }

    // With five different texts on the board, each first text draw either
    // hits a free text, which is taken at once, or a text on the board, which
    // is drawn again. So every free text is reached by exactly one value of a
    // uniform draw, and the five free texts are equally likely.
    void refreshTask_eachFreeTextTakenByExactlyOneDraw_data()
    {
        QTest::addColumn<qint64>("firstDraw");
        QTest::addColumn<bool>("free");

        const QSet<std::int64_t> onBoard{1, 3, 5, 7, 9};
        for (std::int64_t value = 0; value < 10; ++value)
            QTest::addRow("draw %lld", static_cast<long long>(value))
                << qint64(value) << !onBoard.contains(value);
    }

    void refreshTask_eachFreeTextTakenByExactlyOneDraw()
    {
        QFETCH(qint64, firstDraw);
        QFETCH(bool, free);

        setBoard({1, 3, 5, 7, 9});
        std::vector<std::int64_t> script{0, firstDraw};
        if (!free)
            script.push_back(6);
        ScriptedDraws draws(script);

        taskManager().refreshTask(4);

        QCOMPARE(draws.left(), std::size_t(0));
        QCOMPARE(taskManager().getTaskList()[4]->getTaskName(), text(free ? firstDraw : 6));
    }

    void refreshTask_outsideTheSlots_throwsAndLeavesBoard_data()
    {
        QTest::addColumn<qint64>("slot");

        QTest::newRow("-1") << qint64(-1);
        QTest::newRow("5") << qint64(5);
        QTest::newRow("1000") << qint64(1000);
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min();
        QTest::newRow("highest") << std::numeric_limits<qint64>::max();
    }

    void refreshTask_outsideTheSlots_throwsAndLeavesBoard()
    {
        QFETCH(qint64, slot);

        setBoard({0, 1, 2, 3, 4});
        const auto before = taskManager().getTaskList();

        QVERIFY_THROWS_EXCEPTION(std::out_of_range, taskManager().refreshTask(slot));

        QCOMPARE(taskManager().getTaskList(), before);
    }

    // The rest uses the real draws.

    void dealing_givesWellFormedBoardsAndEveryTextAndReward()
    {
        QSet<QString> texts;
        QSet<std::int64_t> rewards;
        for (int round = 0; round < 400; ++round) {
            const TaskManager board;
            verifyWellFormed(board);
            for (const auto& task : board.getTaskList()) {
                texts.insert(task->getTaskName());
                rewards.insert(task->getReward());
            }
        }
        // 2,000 independent draws each: missing one of ten values by chance
        // has a probability below 1e-90.
        QCOMPARE(texts.size(), qsizetype(10));
        QCOMPARE(rewards.size(), qsizetype(10));
    }

    void refreshTask_manyTimes_keepsBoardWellFormedAndNeverRepeats()
    {
        setBoard({0, 1, 2, 3, 4});
        QSet<QString> texts;
        QSet<std::int64_t> rewards;
        for (int round = 0; round < 3000; ++round) {
            const auto slot = static_cast<std::size_t>(round * 7 % 5);
            const auto before = taskManager().getTaskList();
            const QSet<QString> textsBefore = textsOn(taskManager());

            taskManager().refreshTask(static_cast<std::int64_t>(slot));

            const auto& after = taskManager().getTaskList();
            verifyWellFormed(taskManager());
            QVERIFY(!textsBefore.contains(after[slot]->getTaskName()));
            for (std::size_t other = 0; other < 5; ++other)
                if (other != slot)
                    QCOMPARE(after[other], before[other]);
            texts.insert(after[slot]->getTaskName());
            rewards.insert(after[slot]->getReward());
        }
        QCOMPARE(texts.size(), qsizetype(10));
        QCOMPARE(rewards.size(), qsizetype(10));
    }

    void refreshTask_choosesEvenlyAmongFreeTexts()
    {
        // Chi-square over the five free texts (4 degrees of freedom); 33.4 is
        // the critical value at p = 1e-6, so a fair source fails about once
        // in a million runs.
        constexpr int rounds = 10000;
        setBoard({0, 2, 4, 6, 8});
        const auto original = taskManager().getTaskList()[3];
        std::map<QString, int> counts;
        for (int round = 0; round < rounds; ++round) {
            taskManager().taskList[3] = original;
            taskManager().refreshTask(3);
            ++counts[taskManager().getTaskList()[3]->getTaskName()];
        }

        QCOMPARE(counts.size(), std::size_t(5));
        double chiSquare = 0;
        const double expected = rounds / 5.0;
        for (const auto& [name, count] : counts) {
            QVERIFY2(indexOf(name) % 2 == 1, qPrintable(name));
            chiSquare += (count - expected) * (count - expected) / expected;
        }
        QVERIFY2(chiSquare < 33.4, qPrintable(QString::number(chiSquare)));
    }
};

QTEST_APPLESS_MAIN(TaskBoardTest)
#include "tst_task_board.moc"
