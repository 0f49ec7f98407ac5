// SPDX-License-Identifier: MIT

#include "app/animal_page.h"
#include "tests/app/model_fixture.h"

#include <QTest>

#include <limits>

namespace {

// Checks how a happiness value and the worn items decide the pet's picture and text, and how
// happiness drops, all without a window. Each test puts its input into the shared model through
// wear() and setHappiness(), calls the method under test and reads the result back from
// AnimalImage's static members or from the data object. As that state outlives a test, init()
// resets it before each row.
const QString sadText =
    QStringLiteral("Roduraz is a sad fox right now. Maybe do some tasks to make him happier?");
const QString neutralText = QStringLiteral("Roduraz is a neutral fox, but he still is not happy.");
const QString happyText = QStringLiteral("Roduraz is a happy fox! Great job!");

// One bit for each item, so that a row can combine them with |: TopHat | Shoes is 3 and all three
// make 7.
enum Worn { Nothing = 0, TopHat = 1, Shoes = 2, BirthdayHat = 4 };

// Sets all three flags on each call, so nothing stays on from an earlier one. With 5, which is
// TopHat | BirthdayHat, the top hat and birthday hat go on and the shoes come off, because 5 & 2
// is 0.
void wear(int worn)
{
    AnimalImage::topHatEquipped = worn & TopHat;
    AnimalImage::shoesEquipped = worn & Shoes;
    AnimalImage::bdayHatEquipped = worn & BirthdayHat;
}

} // namespace

class PetStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetModel(); }

    // The loops make 24 rows, four costumes at six happiness values each. Four more rows cover
    // items worn together.
    void refreshImage_choosesPictureAndTextForMoodAndCostume_data()
    {
        QTest::addColumn<int>("worn");
        QTest::addColumn<qint64>("happiness");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("text");

        const struct
        {
            const char* name;
            int worn;
            const char* sad;
            const char* neutral;
            const char* happy;
        } costumes[] = {
            {"nothing", Nothing, "assets/fox-images/sad-fox.png",
             "assets/fox-images/neutral-fox.png", "assets/fox-images/happy-fox.png"},
            {"top hat", TopHat, "assets/fox-images/sad-fox-tophat.png",
             "assets/fox-images/neutral-fox-tophat.png", "assets/fox-images/happy-fox-tophat.png"},
            {"shoes", Shoes, "assets/fox-images/sad-fox-shoes.png",
             "assets/fox-images/neutral-fox-shoes.png", "assets/fox-images/happy-fox-shoes.png"},
            {"birthday hat", BirthdayHat, "assets/fox-images/sad-fox-birth-hat.png",
             "assets/fox-images/neutral-fox-birth-hat.png",
             "assets/fox-images/happy-fox-birth-hat.png"},
        };
        for (const auto& costume : costumes) {
            // Two values for each mood, placed at the edges where the choice changes: 33 is still
            // sad and 34 neutral, 66 still neutral and 67 happy. The -5 shows that sad has no
            // lower limit, and 100 is the last value that counts as happy.
            const struct
            {
                qint64 happiness;
                const char* picture;
                // A reference is enough, since the three texts live as long as the program.
                const QString& text;
            } bands[] = {
                {-5, costume.sad, sadText},         {33, costume.sad, sadText},
                {34, costume.neutral, neutralText}, {66, costume.neutral, neutralText},
                {67, costume.happy, happyText},     {100, costume.happy, happyText},
            };
            // The names become, for example, "shoes at 34", so a failure tells both inputs.
            for (const auto& band : bands)
                QTest::addRow("%s at %lld", costume.name, band.happiness)
                    << costume.worn << band.happiness << QString::fromLatin1(band.picture)
                    << band.text;
        }

        // The shop never leaves two items worn, but if it did the top hat
        // would win over the shoes and the shoes over the birthday hat.
        QTest::newRow("top hat and shoes")
            << (TopHat | Shoes) << qint64(80)
            << QStringLiteral("assets/fox-images/happy-fox-tophat.png") << happyText;
        QTest::newRow("top hat and birthday hat")
            << (TopHat | BirthdayHat) << qint64(50)
            << QStringLiteral("assets/fox-images/neutral-fox-tophat.png") << neutralText;
        QTest::newRow("shoes and birthday hat")
            << (Shoes | BirthdayHat) << qint64(10)
            << QStringLiteral("assets/fox-images/sad-fox-shoes.png") << sadText;
        QTest::newRow("all three")
            << (TopHat | Shoes | BirthdayHat) << qint64(10)
            << QStringLiteral("assets/fox-images/sad-fox-tophat.png") << sadText;
    }

    void refreshImage_choosesPictureAndTextForMoodAndCostume()
    {
        QFETCH(int, worn);
        QFETCH(qint64, happiness);
        QFETCH(QString, picture);
        QFETCH(QString, text);

        wear(worn);
        data().setHappiness(happiness);
        animalImage().refreshImage();
        animalImage().petDescription();

        QCOMPARE(AnimalImage::imagePath, picture);
        QCOMPARE(AnimalImage::description, text);
    }

    // Each row changes the costume as well as the happiness. A picture chosen from the new state
    // would therefore differ from the kept one: after happy in shoes, then 150 with nothing on,
    // the picture must still be the happy fox in shoes.
    void refreshImage_above100_keepsPreviousPictureAndText_data()
    {
        QTest::addColumn<qint64>("earlierHappiness");
        QTest::addColumn<int>("earlierWorn");
        QTest::addColumn<int>("wornNow");
        QTest::addColumn<qint64>("happinessNow");

        QTest::newRow("sad, then 101 in a top hat")
            << qint64(20) << int(Nothing) << int(TopHat) << qint64(101);
        QTest::newRow("happy in shoes, then 150")
            << qint64(90) << int(Shoes) << int(Nothing) << qint64(150);
        // The largest qint64 would reveal arithmetic that overflows and lands in one of the moods.
        QTest::newRow("neutral, then the largest value")
            << qint64(50) << int(BirthdayHat) << int(Shoes) << std::numeric_limits<qint64>::max();
    }

    void refreshImage_above100_keepsPreviousPictureAndText()
    {
        QFETCH(qint64, earlierHappiness);
        QFETCH(int, earlierWorn);
        QFETCH(int, wornNow);
        QFETCH(qint64, happinessNow);

        wear(earlierWorn);
        data().setHappiness(earlierHappiness);
        animalImage().refreshImage();
        animalImage().petDescription();
        // Copies, because the static members are what the second round might overwrite.
        const QString picture = AnimalImage::imagePath;
        const QString text = AnimalImage::description;

        wear(wornNow);
        data().setHappiness(happinessNow);
        // Above 100 no mood applies, so these calls must leave both members as they were. Anyone
        // adding a default case would break this.
        animalImage().refreshImage();
        animalImage().petDescription();

        QCOMPARE(AnimalImage::imagePath, picture);
        QCOMPARE(AnimalImage::description, text);
    }

    // Two is taken off first and the cap applied to the result. So 101 gives 99, where capping
    // first would give 98, and 150 becomes 148 and then 100. There is no lower limit: 1 gives -1.
    void updateHappy_takesTwoAndCapsAt100_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");

        QTest::newRow("full") << qint64(100) << qint64(98);
        QTest::newRow("starting value") << qint64(30) << qint64(28);
        QTest::newRow("no floor at zero") << qint64(1) << qint64(-1);
        QTest::newRow("already negative") << qint64(-7) << qint64(-9);
        QTest::newRow("just over the cap") << qint64(101) << qint64(99);
        QTest::newRow("cap reached exactly") << qint64(102) << qint64(100);
        QTest::newRow("far over the cap") << qint64(150) << qint64(100);
    }

    void updateHappy_takesTwoAndCapsAt100()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);

        data().setHappiness(before);
        data().updateHappy();

        QCOMPARE(data().getHappiness(), after);
    }
};

// No application object is created, which suffices because the pictures are compared as path
// strings and never loaded.
QTEST_APPLESS_MAIN(PetStateTest)
#include "tst_pet_state.moc"
