// SPDX-License-Identifier: MIT

// Every page at every window size a player has, down to the smallest the
// window can be dragged to: everything shows whole, nothing lies on anything
// else, and the window keeps the size it was given.

#include "tests/app/app_fixture.h"
#include "toolkit/asset_picture.h"
#include "toolkit/button.h"
#include "toolkit/scaffold.h"
#include "toolkit/window_size.h"

#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {

// The inside of a window that opens on a screen of `pixels` at `scale`,
// with a taskbar of `taskbar` pixels: what the game opens at there.
QSize windowOn(QSize pixels, double scale, int taskbar)
{
    // Converts device pixels to logical units, taking the taskbar off first because it is given in
    // device pixels. 1366x768 at 1.25 with a taskbar of 48 leaves 1093x576.
    const QRect available(0, 0, qRound(pixels.width() / scale),
                          qRound((pixels.height() - taskbar) / scale));
    const toolkit::RootSettings settings = MyApp().build();
    return toolkit::openingGeometry(settings.windowSize, settings.minimumWindowSize, available,
                                    toolkit::expectedFrame)
        .size();
}

// A page and the steps that lead to it from a fresh fixture, which starts at the login page. The
// flag allows a page to scroll even at the sizes players' screens give; entries that leave it out
// must fit there.
struct Reach
{
    const char* name;
    std::function<void(AppFixture&)> go;
    bool scrollsOnPlayersScreens = false;
};

// The test table refers to these entries by index. The login entry does nothing because the
// fixture is already there.
const Reach pages[] = {
    {"login",
     [](AppFixture&) {
     }},
    {"sign-up with a refusal",
     [](AppFixture& app) {
         app.press(QStringLiteral("Don't have an account?"));
         app.type(QStringLiteral("Name"), QStringLiteral("Ada Lovelace"));
         app.press(QStringLiteral("Sign Up"));
         // The refusal answers the sign-up just pressed, so this step comes last. Its long message
         // puts more text on the page that has to fit.
         app.answer(false, QStringLiteral("Another program is using the account file. Please try "
                                          "again in a moment."));
     }},
    {"pet",
     [](AppFixture& app) {
         app.logIn();
     }},
    {"tasks",
     [](AppFixture& app) {
         app.logIn();
         app.press(QStringLiteral("Tasks"));
     }},
    {"shop",
     [](AppFixture& app) {
         app.logIn();
         app.press(QStringLiteral("Shop"));
     }},
    {"FAQ",
     [](AppFixture& app) {
         app.logIn();
         app.press(QStringLiteral("FAQs"));
     },
     true},
};

// What a player reads or presses: texts, pictures, fields and controls.
QList<QWidget*> shownThings(QWidget* view)
{
    QList<QWidget*> things;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        // Asks whether the widget would show if the view did, so a hidden ancestor below the view
        // rules it out. A widget without area has nothing to see.
        if (!widget->isVisibleTo(view) || widget->size().isEmpty())
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        // Labels count only when they have text; the other kinds count by type alone. A control
        // and a label inside it can both end up in the list.
        if ((label && !label->text().isEmpty()) || qobject_cast<toolkit::TapArea*>(widget) ||
            qobject_cast<QLineEdit*>(widget) || qobject_cast<toolkit::AssetPicture*>(widget))
            things << widget;
    }
    return things;
}

// Places from different parents become comparable in window coordinates. The rectangle is not
// clipped, so a widget scrolled out of sight still gives its full place, possibly outside the
// window.
QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

QString describe(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return QStringLiteral("text \"%1\"").arg(label->text().left(30));
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName());
}

// Whether the label got the room its whole text needs.
bool textFits(const QLabel* label)
{
    // A wrapping label trades width for height, so its need depends on the width it was given. One
    // that does not wrap needs both sides of its size hint.
    if (label->wordWrap())
        return label->height() >= label->heightForWidth(label->width());
    const QSize needed = label->sizeHint();
    return label->width() >= needed.width() && label->height() >= needed.height();
}

} // namespace

// One check, run for each page at each size. The data slot combines the two lists, and the test
// opens the page, resizes the window and compares the rectangles of what is shown.
class ScreenSizesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPage_atEveryWindowSize_showsEverythingWholeAndApart_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("onAPlayersScreen");
        const toolkit::RootSettings settings = MyApp().build();
        // Sizes come from the app's own settings or from windowOn, so they follow a change to
        // those settings.
        const struct
        {
            const char* name;
            QSize size;
            // Forms fit without scrolling on every player's screen; only
            // below that, at the smallest window, may they scroll.
            bool onAPlayersScreen;
        } sizes[] = {
            {"design size", settings.windowSize, true},
            {"1280x720 at 100%", windowOn({1280, 720}, 1.0, 40), true},
            {"1366x768 at 125%", windowOn({1366, 768}, 1.25, 48), true},
            {"800x600 at 100%", windowOn({800, 600}, 1.0, 40), true},
            {"1920x1080 at 150%", windowOn({1920, 1080}, 1.5, 60), true},
            {"1280x1024 at 200%", windowOn({1280, 1024}, 2.0, 80), true},
            {"smallest window", settings.minimumWindowSize, false},
            {"smallest width, design height",
             QSize(settings.minimumWindowSize.width(), settings.windowSize.height()), false},
        };
        // Six pages at eight sizes make 48 rows. The row name includes the size in numbers, since
        // the computed ones cannot be read from the label.
        for (int page = 0; page < int(std::size(pages)); ++page)
            for (const auto& size : sizes)
                QTest::addRow("%s, %s (%dx%d)", pages[page].name, size.name, size.size.width(),
                              size.size.height())
                    << page << size.size << size.onAPlayersScreen;
    }

    void everyPage_atEveryWindowSize_showsEverythingWholeAndApart()
    {
        QFETCH(int, page);
        QFETCH(QSize, size);
        QFETCH(bool, onAPlayersScreen);
        AppFixture app;
        // The page is opened before the resize, so it has to adapt while open and not merely be
        // built to fit.
        pages[page].go(app);
        app.window->resize(size);
        settle();
        settle();

        // Pages adapt to the window, never the window to pages.
        QCOMPARE(app.window->size(), size);
        const QRect window = app.window->rect();
        const QList<QWidget*> things = shownThings(app.view());
        // Guards the loops below, which would pass on a page that shows nothing.
        QVERIFY(things.size() > 3);

        for (QWidget* thing : things) {
            const QRect place = inWindow(thing);
            // A page that may scroll shows the rest of itself by scrolling.
            const QScrollArea* scrolling = nullptr;
            // Climbs to the nearest scroll area around the thing. The assignment in the condition
            // is intended: when the climb ends without finding one, the pointer is null.
            for (QWidget* up = thing->parentWidget(); up; up = up->parentWidget())
                if ((scrolling = qobject_cast<QScrollArea*>(up)))
                    break;
            // Being inside a scroll area is not enough to be let off. A form at 800x600 must still
            // lie wholly in the window, while the same form at the smallest size may scroll.
            if (scrolling && (pages[page].scrollsOnPlayersScreens || !onAPlayersScreen)) {
                // The scrolled widget can reach beyond the window, so the thing is measured
                // against the whole of it and not against the visible part.
                QVERIFY2(inWindow(scrolling->widget()).contains(place),
                         qPrintable(describe(thing) + QStringLiteral(" outside its page")));
                // What lies out of sight is accepted only with a visible scroll bar to bring it
                // in.
                if (!window.contains(place))
                    QVERIFY2(scrolling->verticalScrollBar()->isVisible(),
                             qPrintable(describe(thing) + QStringLiteral(" cannot be reached")));
            } else {
                QVERIFY2(window.contains(place),
                         qPrintable(describe(thing) + QStringLiteral(" not inside the window")));
            }
            if (const auto* label = qobject_cast<QLabel*>(thing))
                QVERIFY2(textFits(label), qPrintable(describe(thing) + QStringLiteral(" cut off")));
            // The width must meet the full size hint, but the height only has to hold one line of
            // text, so a button may be squeezed below its hinted height.
            if (const auto* button = qobject_cast<toolkit::Button*>(thing))
                QVERIFY2(button->width() >= button->sizeHint().width() &&
                             button->height() >= button->fontMetrics().height(),
                         qPrintable(describe(thing) + QStringLiteral(" cut off")));
            for (QWidget* other : things) {
                // Nested widgets overlap by nature, such as a label inside its control, so only
                // unrelated pairs are compared.
                if (other == thing || thing->isAncestorOf(other) || other->isAncestorOf(thing))
                    continue;
                // Rectangles intersect only when they share a pixel. Neighbours that touch pass:
                // one covering x 0 to 9 and the next starting at x 10 do not overlap.
                QVERIFY2(
                    !place.intersects(inWindow(other)),
                    qPrintable(describe(thing) + QStringLiteral(" lies on ") + describe(other)));
            }
        }
    }
};

QTEST_MAIN(ScreenSizesTest)
#include "tst_screen_sizes.moc"
