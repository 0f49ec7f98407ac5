// SPDX-License-Identifier: MIT

// Every page in a window of the design size is drawn as it was designed:
// fitted by a factor of exactly 1, with its pictures, bands, gaps and fonts
// at the sizes its code asks for.

#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"
#include "toolkit/fit_area.h"

#include <QFontInfo>

#include <functional>

namespace {

using Reach = std::function<void(AppFixture&)>;

// A new fixture already shows the login page, so there is nothing to do. The function exists
// because each row of the table needs a way to its page.
void login(AppFixture&) {}
void signUp(AppFixture& app)
{
    app.press(QStringLiteral("Don't have an account?"));
}
void pet(AppFixture& app)
{
    app.logIn();
}
// These pages are reached from the one shown after logging in, so the login has to come before the
// press.
void opened(AppFixture& app, const char* control)
{
    app.logIn();
    app.press(QString::fromLatin1(control));
}
void tasks(AppFixture& app)
{
    opened(app, "Tasks");
}
void shop(AppFixture& app)
{
    opened(app, "Shop");
}
void faq(AppFixture& app)
{
    opened(app, "FAQs");
}

// The whole text has to match, including a line break at its end. The first match is returned, or
// null if there is none; the measuring functions below accept null.
QLabel* text(QWidget* view, const QString& shown)
{
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text() == shown)
            return label;
    return nullptr;
}

// For labels whose full text is not fixed in the table, such as a task card, which is found by the
// piece " \nCoins: " in its middle.
QLabel* textContaining(QWidget* view, const QString& part)
{
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().contains(part))
            return label;
    return nullptr;
}

QLabel* textStarting(QWidget* view, const QString& start)
{
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().startsWith(start))
            return label;
    return nullptr;
}

// The key is the path of the asset, which tells apart several pictures on one page.
toolkit::AssetPicture* picture(QWidget* view, const QString& key)
{
    for (toolkit::AssetPicture* shown : view->findChildren<toolkit::AssetPicture*>())
        if (shown->key() == key)
            return shown;
    return nullptr;
}

// A missing widget gives an invalid QVariant, which the test reports as "not on the page" instead
// of reading through a null pointer.
QVariant sizeOf(const QWidget* widget)
{
    return widget ? QVariant(widget->size()) : QVariant();
}

// The pixel size of the font the text is drawn in, as the font system
// resolved it.
QVariant fontOf(const QWidget* widget)
{
    return widget ? QVariant(QFontInfo(widget->font()).pixelSize()) : QVariant();
}

// The empty space between two widgets of one column, top to bottom.
QVariant gapBetween(const QWidget* above, const QWidget* below)
{
    if (!above || !below)
        return {};
    // Both positions are taken in the window because the widgets may have different parents. If
    // the upper one starts at 80 and is 20 high, it ends at 100; a lower one at 110 gives a gap of
    // 10. Overlapping widgets give a negative number.
    const QWidget* window = above->window();
    return below->mapTo(window, QPoint()).y() -
           above->mapTo(window, QPoint(0, above->height())).y();
}

// A shop item's band, by its caption.
QWidget* band(QWidget* view, const char* caption)
{
    // The area is matched by its accessible name, not by a label, so the same caption can find
    // both the band here and its text with text().
    for (toolkit::TapArea* area : view->findChildren<toolkit::TapArea*>())
        if (area->accessibleName() == QLatin1StringView(caption))
            return area;
    return nullptr;
}

// One measured detail of one page. `reach` takes a fresh app to the page and `measure` reads the
// value from its view. `designed` has to hold the type that `measure` returns, QSize for sizes and
// int for fonts and gaps, as the two are compared as QVariants.
struct Check
{
    const char* page;
    Reach reach;
    const char* element;
    std::function<QVariant(QWidget* view)> measure;
    QVariant designed;
};

// Each caption serves as the text of a label and as the name of a band, so a change of wording in
// the shop needs only one change here.
const char* const topHat = "Top Hat - Cost: 150pts";
const char* const shoes = "Shoes - Cost: 500pts";
const char* const birthdayHat = "Birthday Hat - Cost: 1000pts";
const QString note = QStringLiteral("Only one item can be equipped to pet at a time");

// The measuring functions capture nothing and look up the view only when their row runs, so the
// table can be built before any application exists.
const Check checks[] = {
    {"login", login, "logo",
     [](QWidget* view) { return sizeOf(picture(view, QStringLiteral("assets/images/logo.png"))); },
     QSize(140, 140)},
    {"login", login, "heading font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Login Information"))); }, 25},
    {"sign-up", signUp, "heading font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Sign Up"))); }, 25},
    {"sign-up", signUp, "app bar title font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Quillabee"))); }, 20},
    {"pet", pet, "fox picture",
     [](QWidget* view) { return sizeOf(view->findChild<toolkit::AssetPicture*>()); },
     QSize(200, 200)},
    {"pet", pet, "coin card font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Coins: 1600"))); }, 16},
    {"pet", pet, "happiness card font",
     [](QWidget* view) { return fontOf(textStarting(view, QStringLiteral("Happiness: "))); }, 16},
    {"tasks", tasks, "task card font",
     [](QWidget* view) { return fontOf(textContaining(view, QStringLiteral(" \nCoins: "))); }, 16},
    {"shop", shop, "coin line font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Coins: 1600"))); }, 16},
    {"shop", shop, "note font", [](QWidget* view) { return fontOf(text(view, note)); }, 10},
    {"shop", shop, "gap above the note",
     [](QWidget* view) {
         // The three gaps follow the column downwards: coin line to note, note to the first
         // caption, then the first band to the next caption.
         return gapBetween(text(view, QStringLiteral("Coins: 1600")), text(view, note));
     },
     10},
    {"shop", shop, "gap above the top hat's caption",
     [](QWidget* view) {
         return gapBetween(text(view, note), text(view, QLatin1StringView(topHat)));
     },
     10},
    {"shop", shop, "gap above the shoes' caption",
     [](QWidget* view) {
         // Measured from the top hat's band, not from its caption, since the band is what stands
         // directly above the shoes' caption.
         return gapBetween(band(view, topHat), text(view, QLatin1StringView(shoes)));
     },
     10},
    {"shop", shop, "top hat band", [](QWidget* view) { return sizeOf(band(view, topHat)); },
     QSize(480, 160)},
    {"shop", shop, "shoes band", [](QWidget* view) { return sizeOf(band(view, shoes)); },
     QSize(480, 160)},
    {"shop", shop, "birthday hat band",
     [](QWidget* view) { return sizeOf(band(view, birthdayHat)); }, QSize(480, 160)},
    {"shop", shop, "top hat picture",
     [](QWidget* view) { return sizeOf(picture(view, QStringLiteral("assets/Items/tophat.png"))); },
     QSize(160, 160)},
    {"shop", shop, "shoes picture",
     [](QWidget* view) { return sizeOf(picture(view, QStringLiteral("assets/Items/Shoes.png"))); },
     QSize(160, 160)},
    {"shop", shop, "birthday hat picture",
     [](QWidget* view) {
         return sizeOf(picture(view, QStringLiteral("assets/Items/birthday-hat.png")));
     },
     QSize(160, 160)},
    {"FAQ", faq, "logo",
     [](QWidget* view) { return sizeOf(picture(view, QStringLiteral("assets/images/logo.png"))); },
     QSize(150, 150)},
    {"FAQ", faq, "title font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("FAQs\n"))); }, 28},
    {"FAQ", faq, "first question font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("How does this app work?\n"))); },
     18},
    {"FAQ", faq, "first answer font",
     [](QWidget* view) { return fontOf(textStarting(view, QStringLiteral("This app works"))); },
     13},
    {"FAQ", faq, "second question font",
     [](QWidget* view) { return fontOf(text(view, QStringLiteral("Who are we?\n"))); }, 18},
    {"FAQ", faq, "second answer font",
     [](QWidget* view) { return fontOf(textStarting(view, QStringLiteral("We are"))); }, 13},
    {"FAQ", faq, "closing line font",
     [](QWidget* view) { return fontOf(textStarting(view, QStringLiteral("Quillabee, a"))); }, 18},
};

} // namespace

// Each row builds its own AppFixture, so no page is measured in a state that an earlier row left
// behind.
class DesignSizeTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPage_atTheDesignSize_isDrawnAtItsOwnSizes_data()
    {
        // The column holds an index into `checks`, because a Check with its functions is no type
        // that QTest can store without a metatype. The row's name joins page and element, as in
        // "shop: note font".
        QTest::addColumn<int>("check");
        for (int check = 0; check < int(std::size(checks)); ++check)
            QTest::addRow("%s: %s", checks[check].page, checks[check].element) << check;
    }

    void everyPage_atTheDesignSize_isDrawnAtItsOwnSizes()
    {
        QFETCH(int, check);
        const Check& row = checks[check];
        AppFixture app;
        row.reach(app);
        // Comes after the page is reached and before anything is measured, so that sizes are not
        // read too early.
        settle();
        // The design size is taken from the app's own build(), not repeated here. In a window of
        // another size, the lengths below would say nothing about the design.
        QCOMPARE(app.window->size(), MyApp().build().windowSize);
        const auto* area = app.view()->findChild<toolkit::FitArea*>();
        QVERIFY(area);
        // Exactly, not nearly: any other factor scales every length.
        QVERIFY2(area->fitFactor() == 1.0, qPrintable(QString::number(area->fitFactor(), 'g', 17)));

        // Checked for validity first, so that a missing element is not reported as a wrong size.
        const QVariant measured = row.measure(app.view());
        QVERIFY2(measured.isValid(), "not on the page");
        // Logs the measured value for rows that pass as well. A size is put together by hand, as
        // in 480x160, because a QSize in a QVariant has no text form; the numbers print directly.
        qInfo("%s, %s: %s", row.page, row.element,
              qPrintable(measured.typeId() == QMetaType::QSize
                             ? QStringLiteral("%1x%2")
                                   .arg(measured.toSize().width())
                                   .arg(measured.toSize().height())
                             : measured.toString()));
        QCOMPARE(measured, row.designed);
    }
};

// The pages are made of widgets, so this main has to create a full QApplication.
QTEST_MAIN(DesignSizeTest)
#include "tst_design_size.moc"
