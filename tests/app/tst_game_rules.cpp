// SPDX-License-Identifier: MIT

#include "app/game_rules.h"
#include "tests/app/model_fixture.h"

#include <QTest>

#include <limits>
#include <stdexcept>

namespace {

// Puts a task with a known reward straight into the slot, so a test does not depend on what was
// dealt. The task's ID equals its slot, as it does for dealt tasks.
void putTask(std::size_t slot, std::int64_t reward)
{
    taskManager().taskList[slot] = std::make_shared<const Task>(
        static_cast<std::int64_t>(slot), reward, QStringLiteral("Go for a walk"));
}

// Returns a reference into shopItems, not a copy. An ID that is not in the shop throws, as there
// is no element to refer to.
const ShopItem& item(ShopItem::Id id)
{
    for (const ShopItem& each : shopItems)
        if (each.id == id)
            return each;
    throw std::logic_error("no such item");
}

// Items as letters, in the order of the shop: T(op hat), S(hoes), B(irthday hat).
QString letters(bool (*has)(const ShopItem&))
{
    QString result;
    // Each item adds its letter or a dash, so its place in the result is fixed: top hat and
    // birthday hat give "T-B". The ID is the index into "TSB", so the enumerators must count from
    // 0 in that order.
    for (const ShopItem& each : shopItems)
        result +=
            has(each) ? QStringView(u"TSB").at(static_cast<qsizetype>(each.id)) : QLatin1Char('-');
    return result;
}

} // namespace

// Needed to use these types as columns of a test table.
Q_DECLARE_METATYPE(ShopItem::Id)
Q_DECLARE_METATYPE(ShopTap)

class GameRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each row of a table. The model
    // is shared by the whole process, so without the reset the coins and costumes of one row would
    // leak into the next.
    void init()
    {
        resetModel();
        dealFreshBoard();
    }

    void completeTask_paysCoinsAndHappinessUpTo100_data()
    {
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<qint64>("reward");
        QTest::addColumn<qint64>("happinessAfter");

        // The new happiness is the old plus the reward, cut at 100: 95 + 12 = 107 becomes 100, and
        // 150 + 19 comes down to 100 as well. There is no floor, so -4 + 15 gives 11.
        QTest::newRow("starting values") << qint64(30) << qint64(14) << qint64(44);
        QTest::newRow("just below the cap") << qint64(84) << qint64(15) << qint64(99);
        QTest::newRow("reaches the cap exactly") << qint64(85) << qint64(15) << qint64(100);
        QTest::newRow("capped") << qint64(95) << qint64(12) << qint64(100);
        QTest::newRow("already full") << qint64(100) << qint64(10) << qint64(100);
        QTest::newRow("above the cap comes down to it") << qint64(150) << qint64(19) << qint64(100);
        QTest::newRow("negative rises by the reward") << qint64(-4) << qint64(15) << qint64(11);
    }

    void completeTask_paysCoinsAndHappinessUpTo100()
    {
        QFETCH(qint64, happiness);
        QFETCH(qint64, reward);
        QFETCH(qint64, happinessAfter);
        data().setHappiness(happiness);
        putTask(3, reward);

        QCOMPARE(completeTask(3), reward);

        // The cap applies to happiness alone. The row at 95 still pays its full 12 coins, for
        // 1612.
        QCOMPARE(data().getCoinTotal(), 1600 + reward);
        QCOMPARE(data().getHappiness(), happinessAfter);
    }

    void completeTask_dealsANewTaskIntoItsSlotOnly()
    {
        // This has to be a copy, since completeTask changes the list. It also keeps the old task
        // alive, so the new one cannot land at the same address and look unchanged.
        const auto before = taskManager().getTaskList();

        completeTask(2);

        const auto& after = taskManager().getTaskList();
        // Pointers are compared, not texts, so a new task passes even if it happens to have the
        // same wording.
        QVERIFY(after[2] != before[2]);
        QCOMPARE(after[2]->taskID, std::int64_t(2));
        for (std::size_t slot : {0, 1, 3, 4})
            QCOMPARE(after[slot], before[slot]);
    }

    void completeTask_outsideTheSlots_throwsAndPaysNothing_data()
    {
        QTest::addColumn<quint64>("slot");
        QTest::newRow("5") << quint64(5);
        // The largest value would become -1 if the slot were ever treated as signed, and then slip
        // past a check of the upper bound alone.
        QTest::newRow("largest") << std::numeric_limits<quint64>::max();
    }

    void completeTask_outsideTheSlots_throwsAndPaysNothing()
    {
        QFETCH(quint64, slot);
        const auto before = taskManager().getTaskList();

        // The exception has to come before anything is paid or dealt, which the three comparisons
        // below confirm.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, completeTask(slot));

        QCOMPARE(data().getCoinTotal(), qint64(1600));
        QCOMPARE(data().getHappiness(), qint64(30));
        QCOMPARE(taskManager().getTaskList(), before);
    }

    void tapShopItem_wearsBuysOrRefuses_data()
    {
        QTest::addColumn<ShopItem::Id>("tapped");
        QTest::addColumn<qint64>("coins");
        // The starting costumes name just the letters that apply, such as "TB", while the expected
        // ones use the fixed places of letters(), such as "T-B".
        QTest::addColumn<QString>("owned");
        QTest::addColumn<QString>("worn");
        QTest::addColumn<ShopTap>("result");
        QTest::addColumn<qint64>("coinsAfter");
        QTest::addColumn<QString>("ownedAfter");
        QTest::addColumn<QString>("wornAfter");

        using Id = ShopItem::Id;
        // A price equal to the coins is enough, and a bought item is put on at once. The next row,
        // at 149, marks the other side of the limit.
        QTest::newRow("buy at exactly the price") << Id::TopHat << qint64(150) << ""
                                                  << "" << ShopTap::Bought << qint64(0) << "T--"
                                                  << "T--";
        QTest::newRow("one coin short") << Id::TopHat << qint64(149) << ""
                                        << "" << ShopTap::Refused << qint64(149) << "---"
                                        << "---";
        QTest::newRow("short, while another item is worn")
            << Id::BirthdayHat << qint64(999) << "S"
            << "S" << ShopTap::Refused << qint64(999) << "-S-"
            << "-S-";
        QTest::newRow("owned, worn for free with no coins")
            << Id::Shoes << qint64(0) << "S"
            << "" << ShopTap::Worn << qint64(0) << "-S-"
            << "-S-";
        // A tap on the worn item keeps it on; tapping is no way to take it off.
        QTest::newRow("already worn") << Id::Shoes << qint64(7) << "S"
                                      << "S" << ShopTap::Worn << qint64(7) << "-S-"
                                      << "-S-";
        QTest::newRow("wearing an owned item takes off the worn one")
            << Id::BirthdayHat << qint64(40) << "TB"
            << "T" << ShopTap::Worn << qint64(40) << "T-B"
            << "--B";
        QTest::newRow("buying moves the costume, the old one stays owned")
            << Id::Shoes << qint64(500) << "T"
            << "T" << ShopTap::Bought << qint64(0) << "TS-"
            << "-S-";
        // Two items start out worn, which tapping alone does not produce. Wearing one must clear
        // all the others, not just the first one found.
        QTest::newRow("a wrong pair of worn flags is put right")
            << Id::TopHat << qint64(0) << "TSB"
            << "SB" << ShopTap::Worn << qint64(0) << "TSB"
            << "T--";
    }

    void tapShopItem_wearsBuysOrRefuses()
    {
        QFETCH(ShopItem::Id, tapped);
        QFETCH(qint64, coins);
        QFETCH(QString, owned);
        QFETCH(QString, worn);
        QFETCH(ShopTap, result);
        QFETCH(qint64, coinsAfter);
        QFETCH(QString, ownedAfter);
        QFETCH(QString, wornAfter);
        data().setCoinTotal(coins);
        setCostumes(owned, worn);

        QCOMPARE(tapShopItem(item(tapped)), result);

        QCOMPARE(data().getCoinTotal(), coinsAfter);
        // The three values are checked after refusals as well, so a refused tap that changed
        // coins, ownership or costume would fail.
        QCOMPARE(letters(isOwned), ownedAfter);
        QCOMPARE(letters(isWorn), wornAfter);
    }

    void buyingInTurn_spendsTheStartingCoinsUntilTheyRunShort()
    {
        QCOMPARE(tapShopItem(item(ShopItem::Id::BirthdayHat)), ShopTap::Bought);
        QCOMPARE(tapShopItem(item(ShopItem::Id::Shoes)), ShopTap::Bought);
        // 1600 - 1000 - 500 leaves 100, which is short of the top hat's 150. The refusal leaves
        // the shoes on, as the item bought last.
        QCOMPARE(data().getCoinTotal(), qint64(100));
        QCOMPARE(tapShopItem(item(ShopItem::Id::TopHat)), ShopTap::Refused);
        QCOMPARE(letters(isWorn), QStringLiteral("-S-"));
    }
};

// The rules run without an application object, so the test creates none.
QTEST_APPLESS_MAIN(GameRulesTest)
#include "tst_game_rules.moc"
