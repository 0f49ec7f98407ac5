// SPDX-License-Identifier: MIT

#include "app/TaskManager.h"
#include "app/task_page.h"
#include "tests/app/app_fixture.h"
#include "tests/support/accessibility_events.h"

#include <QAccessible>

namespace {

// Listens from before the window shows.
class ScreenReader
{
public:
    AccessibilityEvents heard;
};

// The game with a screen reader listening, and the accessible interface of
// anything in it.
class ListenedApp : public ScreenReader, public AppFixture
{
public:
    static QAccessibleInterface* of(QObject* object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }
};

QString petSummary(const QString& looks, const QString& mood, int coins, int happiness)
{
    return QStringLiteral("%1. %2 Coins: %3. Happiness: %4.")
        .arg(looks, mood)
        .arg(coins)
        .arg(happiness);
}

const QString sadMood =
    QStringLiteral("Roduraz is a sad fox right now. Maybe do some tasks to make him happier?");
const QString shopNote = QStringLiteral("Only one item can be equipped to pet at a time");

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    // A page that opens takes the focus with its title as name and its
    // summary as description and help: what Orca and Narrator speak on focus.
    void openingAPage_focusesItsViewWithTitleAndSummary_data()
    {
        QTest::addColumn<int>("happiness");
        QTest::addColumn<bool>("birthdayHat");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");

        const QStringList none;
        QTest::newRow("pet, the first") << 30 << false << none << QStringLiteral("Quillabee")
                                        << petSummary(QStringLiteral("Roduraz looks sad and wears "
                                                                     "nothing"),
                                                      sadMood, 1600, 30);
        QTest::newRow("pet, happy in a birthday hat")
            << 80 << true << none << QStringLiteral("Quillabee")
            << petSummary(QStringLiteral("Roduraz looks happy and wears a birthday hat"),
                          QStringLiteral("Roduraz is a happy fox! Great job!"), 1600, 80);
        QTest::newRow("pet, below zero") << -7 << false << none << QStringLiteral("Quillabee")
                                         << petSummary(QStringLiteral("Roduraz looks sad and "
                                                                      "wears nothing"),
                                                       sadMood, 1600, -7);
        QTest::newRow("tasks") << 30 << false << QStringList{QStringLiteral("Tasks")}
                               << QStringLiteral("Quilla Bee")
                               << QStringLiteral("Tasks. Coins: 1600. Happiness: 30.");
        QTest::newRow("shop") << 30 << false << QStringList{QStringLiteral("Shop")}
                              << QStringLiteral("Quilla Bee")
                              << QStringLiteral("Shop. Coins: 1600. ") + shopNote +
                                     QStringLiteral(".");
        QTest::newRow("FAQ") << 30 << false << QStringList{QStringLiteral("FAQs")}
                             << QStringLiteral("Quillabee - FAQs")
                             << QStringLiteral("How the game works, and who makes it.");
        QTest::newRow("pet, shown again by a pop")
            << 30 << false << QStringList{QStringLiteral("FAQs"), QStringLiteral("Back")}
            << QStringLiteral("Quillabee")
            << petSummary(QStringLiteral("Roduraz looks sad and wears nothing"), sadMood, 1600, 30);
    }
    void openingAPage_focusesItsViewWithTitleAndSummary()
    {
        QFETCH(int, happiness);
        QFETCH(bool, birthdayHat);
        QFETCH(QStringList, presses);
        QFETCH(QString, title);
        QFETCH(QString, summary);

        ListenedApp app;
        Data::happiness = happiness;
        AnimalImage::bdayHatPurchased = AnimalImage::bdayHatEquipped = birthdayHat;
        app.logIn();
        for (const QString& name : presses)
            app.press(name);

        QCOMPARE(QApplication::focusWidget(), app.view());
        QAccessibleInterface* view = ListenedApp::of(app.view());
        QCOMPARE(view->text(QAccessible::Name), title);
        QCOMPARE(view->text(QAccessible::Description), summary);
        QCOMPARE(view->text(QAccessible::Help), summary);
    }

    // The bar is a row of lines on screen and a number to a screen reader.
    void happinessBar_isNamedByItsNumber_data()
    {
        QTest::addColumn<int>("happiness");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name");
        QTest::newRow("30") << 30 << QStringLiteral("Happiness: ||||||")
                            << QStringLiteral("Happiness: 30");
        QTest::newRow("0") << 0 << QStringLiteral("Happiness: ") << QStringLiteral("Happiness: 0");
        QTest::newRow("100") << 100 << QStringLiteral("Happiness: ") + QString(20, QLatin1Char('|'))
                             << QStringLiteral("Happiness: 100");
        QTest::newRow("-7") << -7 << QStringLiteral("Happiness: ")
                            << QStringLiteral("Happiness: -7");
    }
    void happinessBar_isNamedByItsNumber()
    {
        QFETCH(int, happiness);
        QFETCH(QString, shown);
        QFETCH(QString, name);

        ListenedApp app;
        Data::happiness = happiness;
        app.logIn();

        QLabel* bar = nullptr;
        for (QLabel* label : app.view()->findChildren<QLabel*>())
            if (label->text() == shown)
                bar = label;
        QVERIFY2(bar, qPrintable(shown));
        QCOMPARE(ListenedApp::of(bar)->text(QAccessible::Name), name);
        QCOMPARE(ListenedApp::of(bar)->role(), QAccessible::StaticText);
    }

    // "Complete: <task>" stays the name that finds the button; the reward
    // follows in its description, which screen readers speak after it.
    void taskButtons_sayTheRewardInTheirDescription()
    {
        ListenedApp app;
        app.logIn();
        app.press(QStringLiteral("Tasks"));

        // By card, not by name: two cards may show the same task.
        QList<toolkit::TapArea*> completes;
        for (toolkit::TapArea* area : app.view()->findChildren<toolkit::TapArea*>())
            if (area->accessibleName().startsWith(QStringLiteral("Complete: ")))
                completes << area;
        const auto& board = taskManager().getTaskList();
        QCOMPARE(completes.size(), qsizetype(board.size()));
        for (std::size_t slot = 0; slot < board.size(); ++slot) {
            const Task& task = *board[slot];
            const QString name = QStringLiteral("Complete: ") + task.getTaskName();
            QAccessibleInterface* iface = ListenedApp::of(completes[qsizetype(slot)]);
            QCOMPARE(iface->role(), QAccessible::Button);
            QCOMPARE(iface->text(QAccessible::Name), name);
            QCOMPARE(iface->text(QAccessible::Description),
                     QStringLiteral("%1, pays %2 coins").arg(name).arg(task.getReward()));
            QVERIFY(app.control(QStringLiteral("Refresh: ") + task.getTaskName()));
        }
    }

    void shopItems_sayPriceAndState_data()
    {
        QTest::addColumn<int>("coins");
        QTest::addColumn<QString>("owned"); // T, S, B for the items owned
        QTest::addColumn<QString>("worn");
        QTest::addColumn<QStringList>("states");

        QTest::newRow("nothing owned, 1600 coins")
            << 1600 << QString() << QString()
            << QStringList{QStringLiteral("150 coins, can be bought"),
                           QStringLiteral("500 coins, can be bought"),
                           QStringLiteral("1000 coins, can be bought")};
        QTest::newRow("150 coins: the top hat exactly")
            << 150 << QString() << QString()
            << QStringList{QStringLiteral("150 coins, can be bought"),
                           QStringLiteral("500 coins, needs 350 more coins"),
                           QStringLiteral("1000 coins, needs 850 more coins")};
        QTest::newRow("149 coins: one short")
            << 149 << QString() << QString()
            << QStringList{QStringLiteral("150 coins, needs 1 more coins"),
                           QStringLiteral("500 coins, needs 351 more coins"),
                           QStringLiteral("1000 coins, needs 851 more coins")};
        QTest::newRow("top hat worn, shoes owned, no coins")
            << 0 << QStringLiteral("TS") << QStringLiteral("T")
            << QStringList{QStringLiteral("150 coins, worn"), QStringLiteral("500 coins, owned"),
                           QStringLiteral("1000 coins, needs 1000 more coins")};
        QTest::newRow("owned is owned whatever the coins")
            << 0 << QStringLiteral("TSB") << QStringLiteral("B")
            << QStringList{QStringLiteral("150 coins, owned"), QStringLiteral("500 coins, owned"),
                           QStringLiteral("1000 coins, worn")};
    }
    void shopItems_sayPriceAndState()
    {
        QFETCH(int, coins);
        QFETCH(QString, owned);
        QFETCH(QString, worn);
        QFETCH(QStringList, states);

        ListenedApp app;
        app.logIn();
        Data::coinTotal = coins;
        setCostumes(owned, worn);
        app.press(QStringLiteral("Shop"));

        const QStringList captions{QStringLiteral("Top Hat - Cost: 150pts"),
                                   QStringLiteral("Shoes - Cost: 500pts"),
                                   QStringLiteral("Birthday Hat - Cost: 1000pts")};
        for (int i = 0; i < captions.size(); ++i) {
            toolkit::TapArea* item = app.control(captions[i]);
            QVERIFY2(item, qPrintable(captions[i]));
            QCOMPARE(ListenedApp::of(item)->text(QAccessible::Description), states[i]);
        }
    }

    // The working line and every refusal are a notification named by the
    // text, and each is spoken once, as it appears. The line is a
    // notification while empty too: a screen reader learns the role when the
    // page shows, and never speaks a line that turns into a notification
    // later.
    void statusLine_isANotificationOfWhatItShows_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("working");
        QTest::newRow("login") << false << QStringLiteral("Logging in\u2026");
        QTest::newRow("sign-up") << true << QStringLiteral("Signing up\u2026");
    }
    void statusLine_isANotificationOfWhatItShows()
    {
        QFETCH(bool, signUp);
        QFETCH(QString, working);

        ListenedApp app;
        const QString button = signUp ? QStringLiteral("Sign Up") : QStringLiteral("Login");
        if (signUp)
            app.press(QStringLiteral("Don't have an account?"));
        const auto statusLine = [&app] {
            QLabel* found = nullptr;
            for (QLabel* label : app.view()->findChildren<QLabel*>())
                if (label->wordWrap() && label->alignment() == (Qt::AlignHCenter | Qt::AlignTop))
                    found = label;
            return found;
        };
        const auto says = [&] {
            QAccessibleInterface* line = ListenedApp::of(statusLine());
            return QStringList{line->role() == QAccessible::Notification
                                   ? QStringLiteral("notification")
                                   : QStringLiteral("text"),
                               line->text(QAccessible::Name)};
        };
        QVERIFY(statusLine());
        QCOMPARE(says(), (QStringList{QStringLiteral("notification"), QString()}));
        app.heard.clear();

        const QString refusal = QStringLiteral("That did not work.");
        app.press(button);
        QCOMPARE(says(), (QStringList{QStringLiteral("notification"), working}));
        QCOMPARE(app.heard.spoken(), QStringList{working});
        app.answer(false, refusal);
        QCOMPARE(says(), (QStringList{QStringLiteral("notification"), refusal}));
        QCOMPARE(app.heard.spoken(), (QStringList{working, refusal}));
    }

    // A form opens with the focus in its first field, and a screen reader
    // speaks only that field; the page's title and summary follow it as a
    // notification, the last thing said. As the game starts, they wait for
    // the window to open, since a screen reader hears nothing before that,
    // and the window's first focus follows them: for a second after a window
    // opens, Orca lets a focus wait for what it is saying.
    // The empty field's caret does not move before the focus comes: Orca
    // takes a field whose caret moved while it had the focus for one it has
    // spoken already, and stays quiet when the focus event comes.
    void openingAForm_announcesThePageAroundTheFocusedField_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("heard");

        const QString login = QStringLiteral(
            "say Login Information. Log in with your e-mail address and password, or sign up.");
        const QString email = QStringLiteral("focus Email Address");
        QTest::newRow("login, as the game starts")
            << QStringList{} << QStringLiteral("Email Address") << QStringList{login, email};
        QTest::newRow("sign-up") << QStringList{QStringLiteral("Don't have an account?")}
                                 << QStringLiteral("Name")
                                 << QStringList{QStringLiteral("focus Don't have an account?"),
                                                QStringLiteral("focus Name"),
                                                QStringLiteral("say Quillabee. Sign Up with your "
                                                               "name, e-mail address and "
                                                               "password.")};
        QTest::newRow("login, back from sign-up")
            << QStringList{QStringLiteral("Don't have an account?"), QStringLiteral("Back")}
            << QStringLiteral("Email Address")
            << QStringList{QStringLiteral("focus Back"), email, login};
    }
    void openingAForm_announcesThePageAroundTheFocusedField()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, field);
        QFETCH(QStringList, heard);

        ListenedApp app;
        for (const QString& name : presses) {
            app.heard.clear();
            app.press(name);
        }
        QCOMPARE(app.heard.timeline(), heard);
        QVERIFY(!app.heard.caretMovedBeforeFocus(field));
    }

    // Orca takes a control inside a frame for a control of another window and
    // keeps quiet when it takes the focus; no control of any page may be in
    // one.
    void controls_areInNoFrame_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::newRow("pet") << QStringList{};
        QTest::newRow("tasks") << QStringList{QStringLiteral("Tasks")};
        QTest::newRow("shop") << QStringList{QStringLiteral("Shop")};
        QTest::newRow("FAQ") << QStringList{QStringLiteral("FAQs")};
    }
    void controls_areInNoFrame()
    {
        QFETCH(QStringList, presses);
        ListenedApp app;
        app.logIn();
        for (const QString& name : presses)
            app.press(name);

        const auto areas = app.view()->findChildren<toolkit::TapArea*>();
        QVERIFY(!areas.isEmpty());
        for (toolkit::TapArea* area : areas) {
            for (QAccessibleInterface* up = ListenedApp::of(area)->parent();
                 up && up->object() != app.window.get(); up = up->parent())
                QVERIFY2(up->role() != QAccessible::Border,
                         qPrintable(area->accessibleName() + QStringLiteral(" is in a frame")));
        }
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
