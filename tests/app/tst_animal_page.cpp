// SPDX-License-Identifier: MIT

#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"
#include "toolkit/assets.h"
#include "toolkit/framed_text_box.h"
#include "toolkit/theme.h"

#include <QImage>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Gives an empty key when the page has no picture, so a test fails on the comparison and does not
// crash on a null pointer.
QString shownPicture(const AppFixture& app)
{
    const auto* picture = app.view()->findChild<toolkit::AssetPicture*>();
    return picture ? picture->key() : QString();
}

// The texts come in the order in which the boxes are found below the view; the first test relies
// on the name coming before the mood.
QStringList framedTexts(const AppFixture& app)
{
    QStringList texts;
    for (const toolkit::FramedTextBox* box : app.view()->findChildren<toolkit::FramedTextBox*>())
        texts << box->text();
    return texts;
}

const QString sadText =
    QStringLiteral("Roduraz is a sad fox right now. Maybe do some tasks to make him happier?");

// Whether line `index` of the box's device pixels, counted inwards from one
// side, is wholly `colour` along that whole side.
bool wholeLine(const QImage& image, const QRect& pixels, Qt::Edge side, int index,
               const QColor& colour)
{
    // The top and bottom sides run along the width, the other two along the height.
    const bool across = side == Qt::TopEdge || side == Qt::BottomEdge;
    const int length = across ? pixels.width() : pixels.height();
    for (int along = 0; along < length; ++along) {
        QPoint at;
        switch (side) {
        case Qt::TopEdge:
            at = QPoint(pixels.left() + along, pixels.top() + index);
            break;
        case Qt::BottomEdge:
            // QRect::bottom() is the last row inside, top + height - 1. With top 10 and height 5,
            // index 0 is row 14 and index 1 is row 13; right() works the same way.
            at = QPoint(pixels.left() + along, pixels.bottom() - index);
            break;
        case Qt::LeftEdge:
            at = QPoint(pixels.left() + index, pixels.top() + along);
            break;
        case Qt::RightEdge:
            at = QPoint(pixels.right() - index, pixels.top() + along);
            break;
        }
        // The colours must be equal exactly, so a pixel blended with the background, as a line
        // between two device pixels would leave it, fails.
        if (image.pixelColor(at) != colour)
            return false;
    }
    return true;
}

} // namespace

// The page's values are static members, shared by all tests in this process. Several tests change
// them and others expect 30 happiness again, so they count on a new AppFixture and its login to
// bring the starting numbers back. Time moves only when a test advances the fixture's clock.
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
        // The starting happiness is 30, and 30 / 5 gives six marks.
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||")));
        QCOMPARE(app.appBar()->title(), QStringLiteral("Quillabee"));
        QVERIFY(app.appBar()->backControl());
    }

    void newPetPage_showsTheModelAsItIsNow()
    {
        AppFixture app;
        app.logIn();
        // Written straight into the model while a pet page is showing; the check is on the next
        // page, which reads the values when it is built.
        Data::coinTotal = 42;
        Data::happiness = 80;
        AnimalImage::topHatEquipped = true;

        app.press(QStringLiteral("Tasks"));
        // This "Back" belongs to the tasks page and opens another pet page on top of the first, as
        // the decay tests below show by counting two timers after it.
        app.press(QStringLiteral("Back"));

        QCOMPARE(shownPicture(app), QStringLiteral("assets/fox-images/happy-fox-tophat.png"));
        QVERIFY(app.showsText(QStringLiteral("Coins: 42")));
        // 80 / 5 = 16 marks.
        QVERIFY(app.showsText(QStringLiteral("Happiness: ") + QString(16, QLatin1Char('|'))));
        // The spoken description has to follow the same mood and clothing as the picture.
        QCOMPARE(app.view()->findChild<toolkit::AssetPicture*>()->accessibleName(),
                 QStringLiteral("Roduraz looks happy and wears a top hat"));
    }

    void happinessBar_hasOneMarkPerStartedStepOfFive_data()
    {
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<int>("marks");
        // The marks are happiness / 5 rounded up: 6 gives 1.2 and so 2, 99 gives 19.8 and so 20.
        // Zero and negative values give no mark.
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
        // Kept to compare with the view at the end: the same pointer means that the page was not
        // built again.
        QWidget* shown = app.view();

        // One millisecond short of the interval nothing is taken yet; the next advance reaches it
        // exactly and takes the first two.
        app.clock.advance(5min - 1ms);
        QCOMPARE(data().getHappiness(), qint64(30));
        app.clock.advance(1ms);
        QCOMPARE(data().getHappiness(), qint64(28));
        app.clock.advance(5min);
        QCOMPARE(data().getHappiness(), qint64(26));

        QCOMPARE(app.view(), shown);
        // 26 / 5 is 5.2, rounded up to six marks, as many as 30 had.
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||")));
    }

    void decay_threePetPages_takeSixPerFiveMinutes()
    {
        AppFixture app;
        // Leaves three pet pages alive, each with a timer of its own that takes 2, so one interval
        // costs 6: 30 - 6 = 24.
        app.visitEveryScreen();

        app.clock.advance(5min);
        QCOMPARE(data().getHappiness(), qint64(24));
        // A stall of half an hour costs each page one step, not six.
        app.clock.advance(30min);
        QCOMPARE(data().getHappiness(), qint64(18));
        // Five separate steps let every timer fire each time: 5 * 6 = 30, and 18 - 30 = -12.
        // Happiness is not held at zero.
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

        // Removes the pet page that the "Back" before it had opened. The first pet page stays
        // underneath with its timer running.
        app.press(QStringLiteral("Back"));
        app.clock.advance(5min);

        // One page takes 2; with both timers alive it would have been 26.
        QCOMPARE(data().getHappiness(), qint64(28));
        // Counts the timers themselves, so one that went on without changing the model would be
        // noticed too.
        QCOMPARE(toolkit::TimerService::instance().activeCount(), std::size_t(1));
    }

    void decay_eachPageKeepsThePhaseOfItsCreation()
    {
        AppFixture app;
        app.logIn();
        // The second page is made at minute 2, so its timer is due at minutes 7 and 12 and the
        // first page's at 5 and 10. The advances below stop at 5, 7 and 10, with exactly one timer
        // due at each stop.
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
        app.press(QStringLiteral("FAQs"));
        // Changed while the FAQs cover the page. The change alone tells the page nothing, so the
        // new values can only appear by its being rebuilt.
        Data::happiness = 50;

        // Here "Back" uncovers the pet page that was already there, unlike the one on the tasks
        // page.
        app.press(QStringLiteral("Back"));

        // 50 lies in the neutral range and gives 50 / 5 = 10 marks.
        QCOMPARE(shownPicture(app), QStringLiteral("assets/fox-images/neutral-fox.png"));
        QVERIFY(app.showsText(QStringLiteral("Happiness: ||||||||||")));
    }

    void framedBoxes_haveEverySideWholeOnDevicePixels_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("frame");
        // Taken from the app's own settings, so the rows follow when the design or minimum size
        // changes.
        const toolkit::RootSettings settings = MyApp().build();
        const QColor black = toolkit::Theme::current().frame;
        const struct
        {
            const char* name;
            QSize size;
        } sizes[] = {
            {"design size", settings.windowSize},
            {"1366x768 at 125%", QSize(480, 537)},
            {"800x600 with a taskbar", QSize(480, 521)},
            {"smallest", settings.minimumWindowSize},
            {"smallest, one wider and taller", settings.minimumWindowSize + QSize(1, 1)},
            {"narrow and tall", QSize(settings.minimumWindowSize.width(), 700)},
        };
        // Four scales with six sizes give 24 rows. At 1.25 and 1.5 a logical edge can fall between
        // two device pixels, and the size that is one wider and taller moves the edges once more.
        for (const double scale : {1.0, 1.25, 1.5, 2.0})
            for (const auto& size : sizes)
                QTest::addRow("%d%%, %s", int(scale * 100), size.name)
                    << scale << size.size << QColor(black);
        // A theme changed while the game runs, as for high contrast.
        QTest::addRow("125%%, smallest, another frame colour")
            << 1.25 << settings.minimumWindowSize << QColor(0xFF, 0xFF, 0x00);
    }

    void framedBoxes_haveEverySideWholeOnDevicePixels()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        QFETCH(QColor, frame);
        AppFixture app;
        app.logIn();
        app.window->resize(size);
        settle();
        settle();
        // If the window did not take the size, the row would be checking another layout than its
        // name says.
        QCOMPARE(app.window->size(), size);
        // The theme is shared by the whole process, so it is kept here and put back as soon as the
        // picture has been drawn.
        const toolkit::Theme before = toolkit::Theme::current();
        toolkit::Theme changed = before;
        changed.frame = frame;
        toolkit::Theme::apply(changed);

        // Rounded up so that a part of a pixel at the edge still has room: 537 * 1.25 = 671.25
        // needs 672 rows.
        QImage image(QSize(qCeil(size.width() * scale), qCeil(size.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the window paints in logical units while the image keeps device
        // pixels, so any scale can be tested without a screen that has it.
        image.setDevicePixelRatio(scale);
        // A pixel that nothing paints stays transparent and cannot pass for the frame's colour.
        image.fill(Qt::transparent);
        app.window->render(&image);
        // Before the checks, because a failed one returns at once and would leave the changed
        // theme to the tests that follow.
        toolkit::Theme::apply(before);

        const auto boxes = app.view()->findChildren<toolkit::FramedTextBox*>();
        QCOMPARE(boxes.size(), 2);
        // A line of the frame is as many device pixels thick as a logical
        // pixel is wide, and never less than one.
        const int line = std::max(1, int(std::lround(scale)));
        for (const toolkit::FramedTextBox* box : boxes) {
            // In floating point, so right() and bottom() are the true edges, left + width and top
            // + height, without QRect's minus one.
            const QRectF logical(box->mapTo(app.window.get(), QPoint()), box->size());
            // The device pixels that lie wholly inside the box.
            const QPoint first(int(std::ceil(logical.left() * scale - 1e-9)),
                               int(std::ceil(logical.top() * scale - 1e-9)));
            // The near edges are rounded up and the far ones down, so pixels covered only in part
            // are left out: an edge at 10 * 1.25 = 12.5 starts at pixel 13. The 1e-9 keeps a
            // product that misses a whole number by a rounding error from costing a pixel.
            const QPoint end(int(std::floor(logical.right() * scale + 1e-9)),
                             int(std::floor(logical.bottom() * scale + 1e-9)));
            // `end` is one past the last pixel, so the plain difference is the size: from 13 to
            // 100 there are 87 pixels, the last of them 99.
            const QRect pixels(first, QSize(end.x() - first.x(), end.y() - first.y()));
            for (const Qt::Edge side : {Qt::TopEdge, Qt::BottomEdge, Qt::LeftEdge, Qt::RightEdge})
                for (int index = 0; index < line; ++index)
                    QVERIFY2(wholeLine(image, pixels, side, index, frame),
                             qPrintable(QStringLiteral("\"%1\": line %2 of side %3 of %4 not whole")
                                            .arg(box->text().left(12))
                                            .arg(index)
                                            .arg(int(side))
                                            .arg(QDebug::toString(pixels))));
        }
    }

    void everyAssetKey_resolvesToAShippedPicture()
    {
        // The pictures that do not depend on the fox's state; those that do are gathered by the
        // loops below.
        QStringList keys{QStringLiteral("assets/images/logo.png"),
                         QStringLiteral("assets/images/Background.png"),
                         QStringLiteral("assets/Items/tophat.png"),
                         QStringLiteral("assets/Items/Shoes.png"),
                         QStringLiteral("assets/Items/birthday-hat.png")};
        // Wears nothing at 0 and then one item at a time, so no two flags are set together.
        for (int worn = 0; worn < 4; ++worn) {
            AnimalImage::topHatEquipped = worn == 1;
            AnimalImage::shoesEquipped = worn == 2;
            AnimalImage::bdayHatEquipped = worn == 3;
            // One value from each mood: sad, neutral and happy.
            for (qint64 happiness : {10, 50, 90}) {
                Data::happiness = happiness;
                // Works out `imagePath` from the flags and the happiness, so it has to come after
                // both are set.
                animalImage().refreshImage();
                keys << AnimalImage::imagePath;
            }
        }
        keys.removeDuplicates();
        // 5 fixed keys and 4 * 3 = 12 foxes. Duplicates are removed first, so 17 also shows that
        // every combination has a picture of its own.
        QCOMPARE(keys.size(), qsizetype(17));
        for (const QString& key : keys) {
            const QSize size(64, 64);
            // At scale 1.0 a device pixel is a logical one, so the picture's size can be compared
            // with the size asked for.
            const QPixmap picture = toolkit::Assets::picture(key, size, 1.0);
            QVERIFY2(!picture.isNull(), qPrintable(key));
            QCOMPARE(picture.size(), size);
            // Shared, not decoded again.
            QCOMPARE(toolkit::Assets::picture(key, size, 1.0).cacheKey(), picture.cacheKey());
        }
    }
};

// These tests show and paint widgets, so they need the full application object.
QTEST_MAIN(AnimalPageTest)
#include "tst_animal_page.moc"
