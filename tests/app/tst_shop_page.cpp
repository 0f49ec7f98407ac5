// SPDX-License-Identifier: MIT

#include "app/shop_page.h"
#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"

namespace {

// These captions serve both as the text looked for and as the name of the control to press, so
// they must match the page to the letter. The prices add up to 1650, 50 more than the starting
// 1600 coins, so the three cannot all be bought.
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
    // Fixed order of top hat, shoes, birthday hat: "-S-" means shoes alone. Comparing all three at
    // once also shows that the item worn before was taken off.
    QString flags;
    flags += AnimalImage::topHatEquipped ? QLatin1Char('T') : QLatin1Char('-');
    flags += AnimalImage::shoesEquipped ? QLatin1Char('S') : QLatin1Char('-');
    flags += AnimalImage::bdayHatEquipped ? QLatin1Char('B') : QLatin1Char('-');
    return flags;
}

} // namespace

// Coins, happiness and costume flags are static and outlive a single test. The totals expected
// here hold only when each AppFixture starts from 1600 coins with nothing bought.
class ShopPageTest : public QObject
{
    Q_OBJECT

private slots:
    void shop_showsCoinsNoteAndTheThreeItems()
    {
        AppFixture app;
        openShop(app);

        QCOMPARE(app.appBar()->title(), QStringLiteral("Quilla Bee"));
        // The bar has no back control on this page; the Back pressed in the last test is found by
        // its caption instead.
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

        // 1600 - 1000 leaves 600, then 600 - 500 leaves 100, which is short of the 150 for the top
        // hat. Each purchase puts one more page on the stack, from 3 to 4 to 5.
        app.press(birthdayHat);
        QVERIFY(app.showsText(QStringLiteral("Coins: 600")));
        QCOMPARE(app.stack().depth(), std::size_t(4));
        app.press(shoes);
        QVERIFY(app.showsText(QStringLiteral("Coins: 100")));
        QCOMPARE(worn(), QStringLiteral("-S-"));
        // Kept so that the refused tap can be shown to leave the very same view in place, not an
        // equal new one.
        QWidget* shown = app.view();

        app.press(topHat);

        QCOMPARE(app.view(), shown);
        QCOMPARE(app.stack().depth(), std::size_t(5));
        QCOMPARE(data().getCoinTotal(), qint64(100));
        QCOMPARE(worn(), QStringLiteral("-S-"));
        QVERIFY(!AnimalImage::topHatPurchased);
    }

    // Which item a tap buys or wears, at what price, is the game's rule
    // (tst_game_rules); the page adds a fresh shop page with the new coins
    // after every tap that is not refused, and nothing after one that is.
    void itemTap_opensAFreshShopPageUnlessRefused_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("coins");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("opensPage");
        QTest::addColumn<qint64>("coinsShown");

        // The rows sit on the edges: exactly the price is enough and leaves 0, an owned item is
        // worn for nothing even with 7 coins, and 999 is one short of 1000.
        QTest::newRow("bought") << topHat << qint64(150) << false << true << qint64(0);
        QTest::newRow("owned, worn") << shoes << qint64(7) << true << true << qint64(7);
        QTest::newRow("refused") << birthdayHat << qint64(999) << false << false << qint64(999);
    }

    void itemTap_opensAFreshShopPageUnlessRefused()
    {
        QFETCH(QString, item);
        QFETCH(qint64, coins);
        QFETCH(bool, owned);
        QFETCH(bool, opensPage);
        QFETCH(qint64, coinsShown);
        AppFixture app;
        openShop(app);
        // Set after the shop is open, so the tap has to go by the model's coins and not by those
        // the page was built with.
        Data::coinTotal = coins;
        AnimalImage::shoesPurchased = owned;
        const std::size_t depth = app.stack().depth();
        QWidget* shown = app.view();

        app.press(item);

        QCOMPARE(app.stack().depth(), depth + (opensPage ? 1 : 0));
        QCOMPARE(app.view() != shown, opensPage);
        QVERIFY(app.topIs<ShopPage>());
        // After a refusal the page on top is still the one built before the coins were changed, so
        // its text is not compared.
        if (opensPage)
            QVERIFY(app.showsText(QStringLiteral("Coins: ") + QString::number(coinsShown)));
        QCOMPARE(data().getCoinTotal(), coinsShown);
    }

    void itemBand_answersATapBesideThePictureAndTheKeyboard()
    {
        AppFixture app;
        openShop(app);
        toolkit::TapArea* band = app.control(topHat);
        // The band is 160 high, so this is a click at half height, 4 pixels from the left edge. It
        // must buy the top hat: 1600 - 150 = 1450.
        QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(4, 80));
        settle();
        QCOMPARE(data().getCoinTotal(), qint64(1450));

        // Looked up again because the purchase opened a new shop page, and this has to be the band
        // on that one. 1450 - 500 gives the 950 below.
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
        // Three rows pair each item with a different mood, so every item and every mood is seen
        // once, though not every combination.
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
        // Set before Back is pressed, because the pet page that Back opens picks its picture from
        // the happiness and the worn item.
        Data::happiness = happiness;
        const std::size_t depth = app.stack().depth();

        app.press(QStringLiteral("Back"));

        // Back from the shop adds a pet page on top instead of returning to the earlier one, so
        // the stack grows by one.
        QCOMPARE(app.stack().depth(), depth + 1);
        QVERIFY(app.topIs<AnimalPage>());
        QCOMPARE(app.view()->findChild<toolkit::AssetPicture*>()->key(), picture);
    }
};

QTEST_MAIN(ShopPageTest)
#include "tst_shop_page.moc"
