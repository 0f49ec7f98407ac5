// SPDX-License-Identifier: MIT

#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"
#include "toolkit/assets.h"
#include "toolkit/framed_text_box.h"

using namespace std::chrono_literals;

namespace {

// An empty string stands for a view with no picture, so a page that lacks one fails the comparison
// instead of dereferencing null. findChild searches the whole tree below the view.
QString shownPicture(const AppFixture& app)
{
    const auto* picture = app.view()->findChild<toolkit::AssetPicture*>();
    return picture ? picture->key() : QString();
}

// The list holds the boxes of the whole view in the order findChildren returns them. Callers
// compare it as a whole, so an extra, missing or reordered box fails too.
QStringList framedTexts(const AppFixture& app)
{
    QStringList texts;
    for (const toolkit::FramedTextBox* box : app.view()->findChildren<toolkit::FramedTextBox*>())
        texts << box->text();
    return texts;
}

const QString sadText =
    QStringLiteral("Roduraz is a sad fox right now. Maybe do some tasks to make him happier?");

} // namespace

// The page tests build an AppFixture of their own and move its clock by hand, so minutes of decay
// pass without waiting. They count on the fixture starting at 1600 coins and 30 happiness. The
// decay tests depend on how many pet pages exist, because each page runs its own timer and all of
// them lower the one shared happiness.
class AnimalPageTest : public QObject
{
    Q_OBJECT

private slots:
    void firstPetPage_showsTheSadFoxAndTheStartingNumbers()
    {
        AppFixture app;
        app.logIn();

        QCOMPARE(shownPicture(app), QStringLiteral("assets/fox-images/sad-fox.png"));
        QCOMPARE(framedTexts(app), (QStringList{QStringLiteral("Roduraz"), sadText}));
        QVERIFY(app.showsText(QStringLiteral("Coins: 1600")));
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||")));
        QCOMPARE(app.appBar()->title(), QStringLiteral("Quillabee"));
        QVERIFY(app.appBar()->backControl());
    }

    void newPetPage_showsTheModelAsItIsNow()
    {
        AppFixture app;
        app.logIn();
        // These writes go straight to the model and rebuild nothing by themselves. The values show
        // once Back on the task page has put a new pet page into view.
        Data::coinTotal = 42;
        Data::happiness = 80;
        AnimalImage::topHatEquipped = true;

        app.press(QStringLiteral("Tasks"));
        app.press(QStringLiteral("Back"));

        QCOMPARE(shownPicture(app), QStringLiteral("assets/fox-images/happy-fox-tophat.png"));
        QVERIFY(app.showsText(QStringLiteral("Coins: 42")));
        // 80 happiness at five per mark gives 16 marks.
        QVERIFY(app.showsText(QStringLiteral("Happiness: ") + QString(16, QLatin1Char('|'))));
        QCOMPARE(app.view()->findChild<toolkit::AssetPicture*>()->accessibleName(),
                 QStringLiteral("Roduraz looks happy and wears a top hat"));
    }

    void happinessBar_hasOneMarkPerStartedStepOfFive_data()
    {
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<int>("marks");
        // A step counts as soon as it is started, so the division rounds up: 6 gives 2 marks and
        // 99 gives 20. Below zero the bar is empty, as -7 shows.
        const std::pair<qint64, int> rows[] = {{0, 0},   {1, 1},   {5, 1},    {6, 2}, {30, 6},
                                               {50, 10}, {99, 20}, {100, 20}, {-7, 0}};
        for (const auto& [happiness, marks] : rows)
            QTest::addRow("%lld", static_cast<long long>(happiness)) << happiness << marks;
    }

    void happinessBar_hasOneMarkPerStartedStepOfFive()
    {
        QFETCH(qint64, happiness);
        QFETCH(int, marks);
        QCOMPARE(happinessBar(happiness), QString(marks, QLatin1Char('|')));
    }

    void decay_onePage_takesTwoPerFiveMinutesWithoutRebuilding()
    {
        AppFixture app;
        app.logIn();
        QWidget* shown = app.view();

        // One millisecond short of the interval nothing may be taken yet; the next advance
        // completes it and brings 30 down to 28.
        app.clock.advance(5min - 1ms);
        QCOMPARE(data().getHappiness(), qint64(30));
        app.clock.advance(1ms);
        QCOMPARE(data().getHappiness(), qint64(28));
        app.clock.advance(5min);
        QCOMPARE(data().getHappiness(), qint64(26));

        // The same widget must still be in view. The text alone could not show this, since 26
        // happiness draws six marks just as 30 does.
        QCOMPARE(app.view(), shown);
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||")));
    }

    void decay_threePetPages_takeSixPerFiveMinutes()
    {
        AppFixture app;
        // The tour leaves three pet pages alive, each with a timer that takes 2, so one interval
        // costs 6: 30 becomes 24.
        app.visitEveryScreen();

        app.clock.advance(5min);
        QCOMPARE(data().getHappiness(), qint64(24));
        // A stall of half an hour costs each page one step, not six.
        app.clock.advance(30min);
        QCOMPARE(data().getHappiness(), qint64(18));
        // The steps are separate advances because one long advance would cost each page a single
        // step. Five rounds of 6 take 18 down to -12: decay does not stop at zero.
        for (int step = 0; step < 5; ++step)
            app.clock.advance(5min);
        QCOMPARE(data().getHappiness(), qint64(-12));
    }

    void decay_poppedPetPage_stopsItsTimer()
    {
        AppFixture app;
        app.logIn();
        app.press(QStringLiteral("Tasks"));
        app.press(QStringLiteral("Back"));

        // The Back on the task page added a second pet page; this one pops it. Had its timer lived
        // on, five minutes would have cost 4 instead of 2.
        app.press(QStringLiteral("Back"));
        app.clock.advance(5min);

        QCOMPARE(data().getHappiness(), qint64(28));
        QCOMPARE(toolkit::TimerService::instance().activeCount(), std::size_t(1));
    }

    void decay_eachPageKeepsThePhaseOfItsCreation()
    {
        AppFixture app;
        app.logIn();
        // The second page is created two minutes after the first, so its timer fires at minute 7,
        // between the first page's 5 and 10. A phase shared by both would take 4 at once.
        app.clock.advance(2min);
        app.press(QStringLiteral("Tasks"));
        app.press(QStringLiteral("Back"));

        app.clock.advance(3min); // the first page's 5 minutes
        QCOMPARE(data().getHappiness(), qint64(28));
        app.clock.advance(2min); // the second page's 5 minutes
        QCOMPARE(data().getHappiness(), qint64(26));
        app.clock.advance(3min); // the first page's 10 minutes
        QCOMPARE(data().getHappiness(), qint64(24));
    }

    void revealedPetPage_isRebuiltWithCurrentValues()
    {
        AppFixture app;
        app.logIn();
        app.press(QStringLiteral("Settings"));
        // The pet page is covered by the settings while the model changes. Back reveals that page
        // rather than adding one, and it must then show 50 as ten marks and the neutral fox.
        Data::happiness = 50;

        app.press(QStringLiteral("Back"));

        QCOMPARE(shownPicture(app), QStringLiteral("assets/fox-images/neutral-fox.png"));
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||||||")));
    }

    void everyAssetKey_resolvesToAShippedPicture()
    {
        QStringList keys{QStringLiteral("assets/images/logo.png"),
                         QStringLiteral("assets/images/Background.png"),
                         QStringLiteral("assets/Items/tophat.png"),
                         QStringLiteral("assets/Items/Shoes.png"),
                         QStringLiteral("assets/Items/birthday-hat.png")};
        // Zero means nothing worn, and 1 to 3 mean one item each, so two items are not worn
        // together. With three levels of happiness that makes 12 pictures.
        for (int worn = 0; worn < 4; ++worn) {
            AnimalImage::topHatEquipped = worn == 1;
            AnimalImage::shoesEquipped = worn == 2;
            AnimalImage::bdayHatEquipped = worn == 3;
            for (qint64 happiness : {10, 50, 90}) {
                Data::happiness = happiness;
                // The refresh has to follow the writes to the flags and to happiness, because
                // imagePath is read right after it.
                animalImage().refreshImage();
                keys << AnimalImage::imagePath;
            }
        }
        keys.removeDuplicates();
        // 5 fixed keys and 12 fox pictures make 17. Two states that shared a picture would leave
        // fewer once the duplicates are gone.
        QCOMPARE(keys.size(), qsizetype(17));
        for (const QString& key : keys) {
            const QSize size(64, 64);
            const toolkit::Assets::Picture picture = toolkit::Assets::picture(key, size, 1.0);
            QVERIFY2(!picture->isNull(), qPrintable(key));
            QCOMPARE(picture->size(), size);
            // Shared, not decoded again.
            QCOMPARE(toolkit::Assets::picture(key, size, 1.0), picture);
        }
    }
};

QTEST_MAIN(AnimalPageTest)
#include "tst_animal_page.moc"
