// SPDX-License-Identifier: MIT

#include "app/animal_page.h"

#include <QTest>

// What every run starts from. Only a process in which nothing has touched the
// model yet shows it, so this program holds this one test and nothing else.
class StartingValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void run_startsWithItsStartingCoinsHappinessAndNoCostume()
    {
        QCOMPARE(data().getCoinTotal(), qint64(1600));
        QCOMPARE(data().getHappiness(), qint64(30));
        const AnimalImage& image = animalImage();
        QVERIFY(!image.getTopHatPurchased() && !image.getShoesPurchased() &&
                !image.getBdayHatPurchased());
        QVERIFY(!AnimalImage::topHatEquipped && !AnimalImage::shoesEquipped &&
                !AnimalImage::bdayHatEquipped);
        QCOMPARE(AnimalImage::imagePath, QStringLiteral("assets/fox-images/sad-fox.png"));
    }
};

QTEST_APPLESS_MAIN(StartingValuesTest)
#include "tst_starting_values.moc"
