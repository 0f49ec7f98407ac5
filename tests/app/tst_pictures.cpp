// SPDX-License-Identifier: MIT

// The pictures are decoded at the size they are painted at on the screen in
// use, and no more of them are kept than the pages shown need. Also run with
// QT_SCALE_FACTOR=2 (tst_pictures_at_2x).

#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"
#include "toolkit/assets.h"
#include "toolkit/scaffold.h"

#include <QDirIterator>
#include <QImageReader>

namespace {

// Counts four bytes a pixel, as a 32-bit image takes. The first factor is widened to 64 bits, so
// the whole product is computed that way: 480x853 comes to 1,637,760 bytes.
qint64 bytesOf(QSize size)
{
    return qint64(size.width()) * size.height() * 4;
}

// What the top page shows: its pictures and its background, once each.
qint64 bytesShown(const AppFixture& app)
{
    // Pictures with the same key and decoded width count as one held copy. The width is enough to
    // tell sizes apart, since the pictures are square.
    QSet<QPair<QString, int>> seen;
    qint64 bytes = 0;
    // findChildren searches the whole tree below the view and does not ask whether a picture is
    // visible, so hidden ones count too.
    for (const toolkit::AssetPicture* picture :
         app.view()->findChildren<toolkit::AssetPicture*>()) {
        const QPair<QString, int> picked{picture->key(), picture->decodedSize().width()};
        if (!seen.contains(picked)) {
            seen.insert(picked);
            bytes += bytesOf(picture->decodedSize());
        }
    }
    // The cast gives null for a view that is not a Scaffold, and such a view adds no background.
    if (const auto* page = qobject_cast<const toolkit::Scaffold*>(app.view()))
        bytes += bytesOf(page->decodedBackgroundSize());
    return bytes;
}

// Writes the model's static state directly, without buying or equipping through the pages. Costume
// 1 is the top hat, 2 the shoes, 3 the birthday hat, and another number such as 0 wears none, so
// at most one flag is true. The refresh comes last so that it runs with the new values in place.
void wear(int costume, qint64 happiness)
{
    AnimalImage::topHatEquipped = costume == 1;
    AnimalImage::shoesEquipped = costume == 2;
    AnimalImage::bdayHatEquipped = costume == 3;
    Data::happiness = happiness;
    animalImage().refreshImage();
}

} // namespace

// The tests work at two levels. Some open pages through an AppFixture and read the decoded sizes
// that the pictures and the Scaffold report; the others ask toolkit::Assets or the resource files
// directly. Qt Test runs each private slot in turn within one process, and a slot ending in _data
// fills the table for the slot of the same name, which then runs once per row.
class PicturesTest : public QObject
{
    Q_OBJECT

private slots:
    // An empty name stands for the login page, where no log-in is done. "pet" means the page that
    // logging in leads to, and the other two are the texts pressed from there.
    void picture_isDecodedAtThePaintedSizeInDevicePixels_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("login") << QString();
        QTest::newRow("pet") << QStringLiteral("pet");
        QTest::newRow("shop") << QStringLiteral("Shop");
        QTest::newRow("faq") << QStringLiteral("FAQs");
    }

    void picture_isDecodedAtThePaintedSizeInDevicePixels()
    {
        QFETCH(QString, screen);
        AppFixture app;
        if (!screen.isEmpty())
            app.logIn();
        // Logging in already ends on the pet page, so that row has nothing to press.
        if (screen != QStringLiteral("pet") && !screen.isEmpty())
            app.press(screen);
        const qreal ratio = app.window->devicePixelRatioF();

        const auto pictures = app.view()->findChildren<toolkit::AssetPicture*>();
        // The pet page is excused from having an AssetPicture, so in that row the loop below may
        // have nothing to check.
        if (screen != QStringLiteral("pet"))
            QVERIFY(!pictures.isEmpty());
        for (const toolkit::AssetPicture* picture : pictures) {
            // Every picture is square and fills its square.
            QCOMPARE(picture->width(), picture->height());
            // Widget sizes are in logical units and decoded sizes in device pixels. A picture 150
            // wide must be decoded at 150x150 at ratio 1 and at 300x300 at ratio 2.
            const int side = qRound(picture->width() * ratio);
            QCOMPARE(picture->decodedSize(), QSize(side, side));
        }
        if (const auto* page = qobject_cast<const toolkit::Scaffold*>(app.view());
            page && page->decodedBackgroundSize().isValid()) {
            // 9:16, covering the page: as wide as the page, or as high.
            const QSize background = page->decodedBackgroundSize();
            const QSizeF area = QSizeF(page->size()) * ratio;
            // Only one side can be expected to match, because the picture keeps its shape. A
            // 480x820 page at ratio 1 needs a background 480 wide and about 853 high, so the width
            // matches and the height hangs over.
            QVERIFY2(background.width() == qRound(area.width()) ||
                         background.height() == qRound(area.height()),
                     qPrintable(QStringLiteral("%1x%2 for %3x%4")
                                    .arg(background.width())
                                    .arg(background.height())
                                    .arg(area.width())
                                    .arg(area.height())));
            // One matching side would also be true of a background that leaves a strip bare on the
            // other side; this rules that out.
            QVERIFY(background.width() >= area.width() && background.height() >= area.height());
        }
    }

    void picture_isDecodedAgain_whenThePageGrows()
    {
        AppFixture app;
        const auto* page = qobject_cast<const toolkit::Scaffold*>(app.view());
        QVERIFY(page);
        // Kept by value, so it still holds the old size after the page has decoded again.
        const QSize before = page->decodedBackgroundSize();
        QVERIFY(before.isValid());

        app.window->resize(app.window->width() + 100, app.window->height());
        settle();

        const QSize after = page->decodedBackgroundSize();
        // Expecting the width to match relies on the widened page being at least as wide as 9:16,
        // so that the width decides the scale. In a narrower page the height would decide.
        QCOMPARE(after.width(), qRound(page->width() * app.window->devicePixelRatioF()));
        QVERIFY(after.width() > before.width());
    }

    // A smaller copy stands in for its picture only if it is the picture:
    // drawn at the size its name says, in the shape of the original.
    void copies_areTheSizeTheirNameSays_inTheOriginalsShape()
    {
        // Counts the files checked, so that a walk that finds no copies fails at the end instead
        // of passing.
        int copies = 0;
        QDirIterator files(QStringLiteral(":/assets"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // What follows the last '@' is the size, and what precedes it is the original's path
            // without its ending. Files without an '@' are not copies and are passed over.
            const qsizetype at = path.lastIndexOf(QLatin1Char('@'));
            if (at < 0)
                continue;
            ++copies;
            const QStringList size = path.sliced(at + 1).chopped(4).split(QLatin1Char('x'));
            // Must come before the indexing below: on failure QCOMPARE leaves the test, so size[1]
            // is not read from a shorter list.
            QCOMPARE(size.size(), 2);
            const QSize named(size[0].toInt(), size[1].toInt());
            QCOMPARE(QImageReader(path).size(), named);
            const QSize original = QImageReader(path.first(at) + QStringLiteral(".png")).size();
            QVERIFY2(original.isValid(), qPrintable(path));
            // The height the copy would have at its named width if the shape were kept exactly. A
            // 720x1280 original at width 480 gives 853.33, so a named height of 853 is within the
            // one pixel left for rounding.
            const double height = double(original.height()) * named.width() / original.width();
            QVERIFY2(qAbs(named.height() - height) <= 1.0, qPrintable(path));
        }
        QVERIFY(copies > 0);
    }

    void sourceFor_isTheSmallestFileAtLeastAsLargeBothWays_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("source");
        const QString background = QStringLiteral("assets/images/Background");
        const QString logo = QStringLiteral("assets/images/logo");
        const QString fox = QStringLiteral("assets/fox-images/happy-fox.png");
        const auto row = [](const char* name, const QString& key, QSize size,
                            const QString& source) {
            QTest::newRow(name) << key << size << source;
        };
        const QString png = QStringLiteral(".png");
        row("a copy's own size", background + png, {480, 853}, background + "@480x853.png");
        row("smaller than every copy", background + png, {120, 213}, background + "@480x853.png");
        row("just above a copy", background + png, {481, 855}, background + "@600x1067.png");
        // The 480x853 copy is wide enough but 47 pixels too short, so the choice moves up to the
        // next file.
        row("wide enough, not tall enough", background + png, {480, 900},
            background + "@600x1067.png");
        row("the original's size", background + png, {720, 1280}, background + png);
        // No file is large enough here, so the original is the answer although it has to be scaled
        // up.
        row("larger than the original", background + png, {960, 1707}, background + png);
        row("logo between its copies", logo + png, {150, 150}, logo + "@175x175.png");
        row("a picture with no copies", fox, {256, 256}, fox);
    }

    void sourceFor_isTheSmallestFileAtLeastAsLargeBothWays()
    {
        QFETCH(QString, key);
        QFETCH(QSize, size);
        QFETCH(QString, source);
        QCOMPARE(toolkit::Assets::sourceFor(key, size), source);
    }

    // The background is decoded on a worker thread at the size the window is
    // foreseen to open at. A window that opened at another size still gets
    // its background from the file for its own size, never scaled up.
    void picture_afterAnEarlyDecodeForAnotherSize_isMadeFromTheFileForItsOwnSize_data()
    {
        QTest::addColumn<QSize>("foreseen");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QString>("file");
        // 590x1049 is larger than the 480x853 copy decoded early, so reusing that one would mean
        // scaling up; the next file, 600x1067, covers it.
        QTest::newRow("foreseen smaller")
            << QSize(480, 853) << QSize(590, 1049) << QStringLiteral("Background@600x1067.png");
        // The early decode is large enough here, yet the smaller 480x853 file also covers 470x836
        // and must be the source.
        QTest::newRow("foreseen larger")
            << QSize(720, 1280) << QSize(470, 836) << QStringLiteral("Background@480x853.png");
    }

    void picture_afterAnEarlyDecodeForAnotherSize_isMadeFromTheFileForItsOwnSize()
    {
        QFETCH(QSize, foreseen);
        QFETCH(QSize, asked);
        QFETCH(QString, file);
        const QString key = QStringLiteral("assets/images/Background.png");
        // Has to run before picture() is asked, so that a decode for the wrong size is already
        // under way or done.
        toolkit::Assets::decodeEarly(key, foreseen);

        // A ratio of 1.0 makes the asked size a size in device pixels, whatever scale factor the
        // test runs at.
        const QPixmap picture = toolkit::Assets::picture(key, asked, 1.0);

        const QImage expected = QImageReader(QStringLiteral(":/assets/images/") + file)
                                    .read()
                                    .scaled(asked, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The pixmap may hold its pixels in another format than the file's, so it is converted
        // before the comparison. The pixels must then be equal, which shows the source file as
        // well as the size.
        QCOMPARE(picture.toImage().convertToFormat(expected.format()), expected);
    }

    // Each costume in each mood on the pet page, and every other page
    // between them: what the cache holds stays what the shown page needs
    // plus the budget for pictures used last.
    void pictureCache_afterEveryPageCostumeAndMood_holdsLittleMoreThanIsShown()
    {
        AppFixture app;
        app.logIn();
        for (int costume = 0; costume < 4; ++costume) {
            for (const qint64 happiness : {10, 50, 90}) {
                // The pet page is on top at this point, and each Back below returns to it, so
                // every costume and mood is set while that page is open.
                wear(costume, happiness);
                for (const char* screen : {"Tasks", "Shop", "FAQs"}) {
                    app.press(QString::fromLatin1(screen));
                    app.press(QStringLiteral("Back"));
                }
            }
        }
        constexpr qint64 keptBudget = 1024 * 1024;
        // Measured after the last Back, so only the pet page counts as shown; what the other pages
        // used has to fit within the budget.
        const qint64 shown = bytesShown(app);
        QVERIFY(shown > 0);
        QVERIFY2(toolkit::Assets::bytesHeld() <= shown + keptBudget,
                 qPrintable(QStringLiteral("%1 bytes held, %2 shown")
                                .arg(toolkit::Assets::bytesHeld())
                                .arg(shown)));
    }
};

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
