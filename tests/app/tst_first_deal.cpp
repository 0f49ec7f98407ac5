// SPDX-License-Identifier: MIT

#include "app/task_page.h"
#include "tests/app/app_fixture.h"
#include "tests/app/scripted_draws.h"

// The shared board is dealt the first time anything asks for it, once per
// run. That can only be seen in a process where nothing has asked yet, so this
// program holds this one test and nothing else.

class FirstDealTest : public QObject
{
    Q_OBJECT

private slots:
    void firstVisit_dealsTheBoardAndLaterVisitsDoNot()
    {
        AppFixture app;
        app.logIn();
        {
            ScriptedDraws draws({1, 0, 2, 1, 3, 2, 4, 3, 5, 4});
            app.press(QStringLiteral("Tasks"));
            QCOMPARE(draws.left(), std::size_t(0));
        }
        const QStringList dealt = app.taskCardTexts();
        QCOMPARE(dealt,
                 (QStringList{
                     QStringLiteral("Clean your room \nCoins: 11"),
                     QStringLiteral("Exercise for 30 minutes \nCoins: 12"),
                     QStringLiteral("Drink 2 Glasses of water \nCoins: 13"),
                     QStringLiteral("Get something done you've been putting off \nCoins: 14"),
                     QStringLiteral("Go for a walk \nCoins: 15"),
                 }));

        ScriptedDraws none({});
        app.press(QStringLiteral("Back"));
        app.press(QStringLiteral("Tasks"));
        QCOMPARE(app.taskCardTexts(), dealt);
    }
};

QTEST_MAIN(FirstDealTest)
#include "tst_first_deal.moc"
