// SPDX-License-Identifier: MIT

#include "app/shop_page.h"
#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"

namespace {

const QString topHat = QStringLiteral("Top Hat - Cost: 150pts");
const QString shoes = QStringLiteral("Shoes - Cost: 500pts");
const QString birthdayHat = QStringLiteral("Birthday Hat - Cost: 1000pts");

void openShop(AppFixture& app)
{
    app.logIn();
    app.press(QStringLiteral("Shop"));
}

// The worn flags as a word, for short comparisons.
QString worn()
{
    QString flags;
    flags += AnimalImage::topHatEquipped ? QLatin1Char('T') : QLatin1Char('-');
    flags += AnimalImage::shoesEquipped ? QLatin1Char('S') : QLatin1Char('-');
    flags += AnimalImage::bdayHatEquipped ? QLatin1Char('B') : QLatin1Char('-');
    return flags;
}

} // namespace

class ShopPageTest : public QObject
{
    Q_OBJECT

private slots:
    void shop_showsCoinsNoteAndTheThreeItems()
    {
        AppFixture app;
        openShop(app);

        QCOMPARE(app.appBar()->title(), QStringLiteral("Quilla Bee"));
        QVERIFY(!app.appBar()->backControl());
        QVERIFY(app.showsText(QStringLiteral("Coins: 1600")));
        QVERIFY(app.showsText(QStringLiteral("Only one item can be equipped to pet at a time")));
        for (const QString& caption : {topHat, shoes, birthdayHat}) {
            QVERIFY(app.showsText(caption));
            QCOMPARE(app.control(caption)->height(), 160);
        }
        QStringList pictures;
        for (const toolkit::AssetPicture* picture :
             app.view()->findChildren<toolkit::AssetPicture*>())
            pictures << picture->key();
        QCOMPARE(pictures, (QStringList{QStringLiteral("assets/Items/tophat.png"),
                                        QStringLiteral("assets/Items/Shoes.png"),
                                        QStringLiteral("assets/Items/birthday-hat.png")}));
    }

    void buyingInTurn_spendsUntilTheCoinsRunShort()
    {
        AppFixture app;
        openShop(app);

        app.press(birthdayHat);
        QVERIFY(app.showsText(QStringLiteral("Coins: 600")));
        QCOMPARE(app.stack().depth(), std::size_t(4));
        app.press(shoes);
        QVERIFY(app.showsText(QStringLiteral("Coins: 100")));
        QCOMPARE(worn(), QStringLiteral("-S-"));
        QWidget* shown = app.view();

        app.press(topHat);

        QCOMPARE(app.view(), shown);
        QCOMPARE(app.stack().depth(), std::size_t(5));
        QCOMPARE(data().getCoinTotal(), qint64(100));
        QCOMPARE(worn(), QStringLiteral("-S-"));
        QVERIFY(!AnimalImage::topHatPurchased);
    }

    void itemTap_buysWearsOrIsRefused_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("coins");
        QTest::addColumn<QString>("owned");
        QTest::addColumn<QString>("wornBefore");
        QTest::addColumn<bool>("opensPage");
        QTest::addColumn<qint64>("coinsAfter");
        QTest::addColumn<QString>("wornAfter");

        QTest::newRow("exactly the price") << topHat << qint64(150) << ""
                                           << "---" << true << qint64(0) << "T--";
        QTest::newRow("one coin short") << topHat << qint64(149) << ""
                                        << "---" << false << qint64(149) << "---";
        QTest::newRow("owned, no coins") << shoes << qint64(0) << "S"
                                         << "T--" << true << qint64(0) << "-S-";
        QTest::newRow("owned birthday hat over a top hat") << birthdayHat << qint64(40) << "TB"
                                                           << "T--" << true << qint64(40) << "--B";
        QTest::newRow("already worn") << shoes << qint64(7) << "S"
                                      << "-S-" << true << qint64(7) << "-S-";
        QTest::newRow("buying moves the costume") << shoes << qint64(500) << "T"
                                                  << "T--" << true << qint64(0) << "-S-";
        QTest::newRow("the earlier item is worn again for free")
            << topHat << qint64(0) << "TS"
            << "-S-" << true << qint64(0) << "T--";
        QTest::newRow("too few coins, nothing owned") << birthdayHat << qint64(999) << ""
                                                      << "---" << false << qint64(999) << "---";
    }

    void itemTap_buysWearsOrIsRefused()
    {
        QFETCH(QString, item);
        QFETCH(qint64, coins);
        QFETCH(QString, owned);
        QFETCH(QString, wornBefore);
        QFETCH(bool, opensPage);
        QFETCH(qint64, coinsAfter);
        QFETCH(QString, wornAfter);
        AppFixture app;
        openShop(app);
        Data::coinTotal = coins;
        AnimalImage::topHatPurchased = owned.contains(QLatin1Char('T'));
        AnimalImage::shoesPurchased = owned.contains(QLatin1Char('S'));
        AnimalImage::bdayHatPurchased = owned.contains(QLatin1Char('B'));
        AnimalImage::topHatEquipped = wornBefore[0] == QLatin1Char('T');
        AnimalImage::shoesEquipped = wornBefore[1] == QLatin1Char('S');
        AnimalImage::bdayHatEquipped = wornBefore[2] == QLatin1Char('B');
        const std::size_t depth = app.stack().depth();

        app.press(item);

        QCOMPARE(app.stack().depth(), depth + (opensPage ? 1 : 0));
        QCOMPARE(data().getCoinTotal(), coinsAfter);
        QCOMPARE(worn(), wornAfter);
        if (opensPage) {
            QVERIFY(app.topIs<ShopPage>());
            QVERIFY(app.showsText(QStringLiteral("Coins: ") + QString::number(coinsAfter)));
        }
        // Bought stays bought; a refused tap buys nothing.
        QCOMPARE(AnimalImage::topHatPurchased,
                 owned.contains(QLatin1Char('T')) || wornAfter[0] == QLatin1Char('T'));
        QCOMPARE(AnimalImage::shoesPurchased,
                 owned.contains(QLatin1Char('S')) || wornAfter[1] == QLatin1Char('S'));
    }

    void itemBand_answersATapBesideThePictureAndTheKeyboard()
    {
        AppFixture app;
        openShop(app);
        toolkit::TapArea* band = app.control(topHat);
        QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(4, 80));
        settle();
        QCOMPARE(data().getCoinTotal(), qint64(1450));

        band = app.control(shoes);
        band->setFocus();
        QTest::keyClick(band, Qt::Key_Return);
        settle();
        QCOMPARE(data().getCoinTotal(), qint64(950));
        QCOMPARE(worn(), QStringLiteral("-S-"));
    }

    void back_opensAPetPageWearingTheItemForTheMood_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<QString>("picture");
        QTest::newRow("top hat, sad")
            << topHat << qint64(30) << "assets/fox-images/sad-fox-tophat.png";
        QTest::newRow("shoes, neutral")
            << shoes << qint64(50) << "assets/fox-images/neutral-fox-shoes.png";
        QTest::newRow("birthday hat, happy")
            << birthdayHat << qint64(90) << "assets/fox-images/happy-fox-birth-hat.png";
    }

    void back_opensAPetPageWearingTheItemForTheMood()
    {
        QFETCH(QString, item);
        QFETCH(qint64, happiness);
        QFETCH(QString, picture);
        AppFixture app;
        openShop(app);
        app.press(item);
        Data::happiness = happiness;
        const std::size_t depth = app.stack().depth();

        app.press(QStringLiteral("Back"));

        QCOMPARE(app.stack().depth(), depth + 1);
        QVERIFY(app.topIs<AnimalPage>());
        QCOMPARE(app.view()->findChild<toolkit::AssetPicture*>()->key(), picture);
    }
};

QTEST_MAIN(ShopPageTest)
#include "tst_shop_page.moc"
