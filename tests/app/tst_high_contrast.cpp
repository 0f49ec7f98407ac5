// SPDX-License-Identifier: MIT

// With the system's high contrast on, the pages draw in its colours alone:
// every pixel outside the pictures is one of them or a blend of two (the
// soft edge of a letter or a rounded corner), and nothing of a picture shows
// through a panel. Switching the setting takes effect in the open window.

#include "app/entry_form.h"
#include "tests/app/app_fixture.h"
#include "tests/support/contrast_themes.h"
#include "toolkit/asset_picture.h"
#include "toolkit/contrast_watcher.h"
#include "toolkit/scaffold.h"
#include "toolkit/system_colours.h"

#include <QImage>
#include <QLineEdit>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// How far a pixel may stray from a blend: rounding moves it by a step.
constexpr int tolerance = 2;

int strayFromBlend(QRgb pixel, const QColor& one, const QColor& other)
{
    const double from[3] = {double(one.red()), double(one.green()), double(one.blue())};
    const double span[3] = {other.red() - from[0], other.green() - from[1], other.blue() - from[2]};
    const double at[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
    double along = 0;
    double length = 0;
    for (int c = 0; c < 3; ++c) {
        along += (at[c] - from[c]) * span[c];
        length += span[c] * span[c];
    }
    const double share = length == 0 ? 0 : std::clamp(along / length, 0.0, 1.0);
    double stray = 0;
    for (int c = 0; c < 3; ++c)
        stray = std::max(stray, std::abs(at[c] - (from[c] + share * span[c])));
    return int(std::lround(stray));
}

QList<QColor> coloursOf(const toolkit::SystemColours& colours)
{
    return {colours.window,    colours.windowText,    colours.buttonFace, colours.buttonText,
            colours.highlight, colours.highlightText, colours.hotLight,   colours.grayText};
}

// The first pixel of `area` in `image` that is no blend of two `colours`,
// as text for a failure, or nothing.
QString firstStrayPixel(const QImage& image, const QRegion& area, const QList<QColor>& colours)
{
    for (const QRect& rect : area) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                bool blend = false;
                for (qsizetype a = 0; a < colours.size() && !blend; ++a)
                    for (qsizetype b = a; b < colours.size() && !blend; ++b)
                        blend = strayFromBlend(pixel, colours[a], colours[b]) <= tolerance;
                if (!blend)
                    return QStringLiteral("pixel (%1, %2) is #%3")
                        .arg(x)
                        .arg(y)
                        .arg(QString::number(pixel & 0xFFFFFF, 16));
            }
        }
    }
    return {};
}

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// What the system's colours alone must draw: the whole page, or, over a
// picture, the light panel of a form or the veil behind texts; never a
// picture.
QRegion drawnInSystemColours(const QWidget* window, const QWidget* view)
{
    QRegion area;
    if (const auto* form = view->findChild<EntryForm*>()) {
        const auto* panel = form->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Its rounded corners, where the picture shows beside it.
        const QRect face = inWindow(panel);
        constexpr int corner = 16;
        area = QRegion(face.adjusted(corner, 0, -corner, 0)) +
               QRegion(face.adjusted(0, corner, 0, -corner));
    } else if (const auto* page = qobject_cast<const toolkit::Scaffold*>(view);
               page && !page->decodedBackgroundSize().isEmpty()) {
        for (const auto* text : view->findChildren<QLabel*>())
            area += inWindow(text);
    } else {
        area = window->rect();
    }
    for (const auto* picture : view->findChildren<toolkit::AssetPicture*>())
        area -= inWindow(picture);
    return area;
}

QImage grabbed(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(window->size());
}

} // namespace

class HighContrastTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { toolkit::readHighContrastWith({}); }

    void page_drawsOnlyInTheSystemsColours_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("tabs");
        for (const char* theme : {"black", "white"}) {
            const QString name = QString::fromLatin1(theme);
            QTest::addRow("login, %s", theme) << name << QStringList() << 0;
            QTest::addRow("login, button focused, %s", theme) << name << QStringList() << 3;
            QTest::addRow("sign-up, %s", theme)
                << name << QStringList{QStringLiteral("Don't have an account?")} << 0;
            QTest::addRow("pet, %s", theme) << name << QStringList{QStringLiteral("Login")} << 0;
            QTest::addRow("tasks, %s", theme)
                << name << QStringList{QStringLiteral("Login"), QStringLiteral("Tasks")} << 0;
            QTest::addRow("shop, %s", theme)
                << name << QStringList{QStringLiteral("Login"), QStringLiteral("Shop")} << 0;
            QTest::addRow("FAQ, %s", theme)
                << name << QStringList{QStringLiteral("Login"), QStringLiteral("FAQs")} << 0;
        }
    }

    void page_drawsOnlyInTheSystemsColours()
    {
        QFETCH(QString, theme);
        QFETCH(QStringList, presses);
        QFETCH(int, tabs);
        const toolkit::SystemColours colours =
            theme == QLatin1String("black") ? highContrastBlack() : highContrastWhite();
        toolkit::readHighContrastWith([colours] { return colours; });
        AppFixture app;
        for (const QString& name : presses) {
            app.press(name);
            if (name == QLatin1String("Login"))
                app.answer(true);
        }
        // Typed, so that the caret stands after the text and not over a hint,
        // where the two mix into a third colour.
        if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            QTest::keyClicks(field, QStringLiteral("fox"));
        for (int tab = 0; tab < tabs; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();

        const QString stray =
            firstStrayPixel(grabbed(app.window.get()),
                            drawnInSystemColours(app.window.get(), app.view()), coloursOf(colours));
        QVERIFY2(stray.isEmpty(), qPrintable(stray));
    }

    void switchedWhileTheGameRuns_takesEffectAndKeepsWhatWasTyped()
    {
        std::optional<toolkit::SystemColours> setting;
        toolkit::readHighContrastWith([&setting] { return setting; });
        AppFixture app;
        app.type(QStringLiteral("Email Address"), QStringLiteral("fox@example.com"));
        const QImage before = grabbed(app.window.get());

        setting = highContrastBlack();
        app.window->contrastWatcher().refresh();
        settle();
        QCOMPARE(app.field(QStringLiteral("Email Address"))->text(),
                 QStringLiteral("fox@example.com"));
        QCOMPARE(app.field(QStringLiteral("Email Address")), QApplication::focusWidget());
        const QString stray = firstStrayPixel(grabbed(app.window.get()),
                                              drawnInSystemColours(app.window.get(), app.view()),
                                              coloursOf(*setting));
        QVERIFY2(stray.isEmpty(), qPrintable(stray));

        setting.reset();
        app.window->contrastWatcher().refresh();
        settle();
        QCOMPARE(grabbed(app.window.get()), before);
    }

#ifdef Q_OS_WIN
    // What Windows sends every window as the player switches the setting.
    void settingChangeMessage_switchesTheOpenWindow()
    {
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            QSKIP("Only windows of the Windows platform are sent the system's messages");
        std::optional<toolkit::SystemColours> setting;
        toolkit::readHighContrastWith([&setting] { return setting; });
        AppFixture app;
        setting = highContrastBlack();
        const auto window = reinterpret_cast<HWND>(app.window->winId());
        SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        QTRY_COMPARE(toolkit::Theme::current().surface, setting->window);
        settle();
        const QString stray = firstStrayPixel(grabbed(app.window.get()),
                                              drawnInSystemColours(app.window.get(), app.view()),
                                              coloursOf(*setting));
        QVERIFY2(stray.isEmpty(), qPrintable(stray));
    }

    // The colours are read from the system as it has them.
    void systemColours_areReadInTheirOwnOrder()
    {
        const int parts[] = {COLOR_WINDOW,    COLOR_WINDOWTEXT,    COLOR_BTNFACE,  COLOR_BTNTEXT,
                             COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_HOTLIGHT, COLOR_GRAYTEXT};
        COLORREF saved[std::size(parts)];
        COLORREF wanted[std::size(parts)];
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            saved[i] = GetSysColor(parts[i]);
            wanted[i] = RGB(0x10 + i, 0x80 + i, 0xF0 - i);
        }
        QVERIFY(SetSysColors(int(std::size(parts)), parts, wanted));
        const toolkit::SystemColours read = toolkit::systemColours();
        SetSysColors(int(std::size(parts)), parts, saved);
        QCOMPARE(read.window, QColor(0x10, 0x80, 0xF0));
        QCOMPARE(read.windowText, QColor(0x11, 0x81, 0xEF));
        QCOMPARE(read.grayText, QColor(0x17, 0x87, 0xE9));
    }
#endif
};

QTEST_MAIN(HighContrastTest)
#include "tst_high_contrast.moc"
