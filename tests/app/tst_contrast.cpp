// SPDX-License-Identifier: MIT

// Every text reads at WCAG 2.1 AA against what is behind it: 4.5:1, and 3:1
// for the borders and rings that show a control. First the theme's pairs,
// worked out with WCAG's formula against the worst part of the background
// picture where a colour is see-through; then pixels of drawn pages.

#include "tests/app/app_fixture.h"
#include "toolkit/theme.h"

#include <QImage>
#include <QRgb>
#include <QScrollArea>

#include <cmath>

namespace {

// Turns one sRGB channel from 0 to 255 into linear light from 0 to 1. Dark values take the
// straight part: 10 / 255 is 0.039, below the limit, and gives about 0.003. From 11 (0.043) on,
// the power curve applies.
double channel(double value)
{
    value /= 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. The alpha of `colour` is ignored;
// blend a see-through colour with over() first.
double luminance(QRgb colour)
{
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The lighter colour always goes on top of the fraction, so the order of the arguments does not
// matter. The result runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
double contrast(QRgb one, QRgb other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// `top`, which may be see-through, drawn over the opaque `bottom`.
QRgb over(const QColor& top, QRgb bottom)
{
    const double alpha = top.alphaF();
    // Blends one channel: 255 at an alpha of 0.8 over 0 gives 204. At an alpha of 1 the lower
    // colour drops out.
    const auto mix = [alpha](int upper, int lower) {
        return static_cast<int>(std::lround(upper * alpha + lower * (1.0 - alpha)));
    };
    return qRgb(mix(top.red(), qRed(bottom)), mix(top.green(), qGreen(bottom)),
                mix(top.blue(), qBlue(bottom)));
}

// The darkest and the lightest pixel of the background picture: a colour
// laid over it is worst against one of them.
QList<QRgb> backgroundExtremes()
{
    // The conversion gives each pixel 32 bits, which the cast of the scan line to QRgb below
    // relies on.
    const QImage picture = QImage(QStringLiteral(":/assets/images/Background.png"))
                               .convertToFormat(QImage::Format_RGB32);
    // Both start at the opposite end, so any pixel that is darker or lighter replaces them. With
    // no pixels at all they stay white and black.
    QRgb darkest = qRgb(255, 255, 255);
    QRgb lightest = qRgb(0, 0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (luminance(line[x]) < luminance(darkest))
                darkest = line[x];
            if (luminance(line[x]) > luminance(lightest))
                lightest = line[x];
        }
    }
    return {darkest, lightest};
}

// The colour most pixels of `image` have, and the one that stands out from
// it the most: on a grab of a text, what is behind it and the text itself.
std::pair<QRgb, QRgb> groundAndInk(const QImage& image)
{
    QHash<QRgb, int> counts;
    // The alpha bits are set so that pixels of one colour share one key whatever the image holds
    // there.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    // An empty image leaves both colours at 0. Their ratio is 1, which fails the caller's check.
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(ground, most) = std::pair(it.key(), it.value());
    // Starting from the ground itself gives a ratio of 1 to beat. Smoothed edge pixels lie between
    // text and ground and lose to the full text colour; a grab without any text returns the ground
    // twice.
    QRgb ink = ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast(it.key(), ground) > contrast(ink, ground))
            ink = it.key();
    return {ground, ink};
}

enum class Behind { Opaque, OverBackground };

} // namespace

// The first test calculates with the theme's colours alone; the second opens real pages and
// measures their pixels. A colour that is right in the theme but not used by a control shows up
// only in the second.
class ContrastTest : public QObject
{
    Q_OBJECT

private slots:
    void themePairs_readAtAA_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("overPicture");
        QTest::addColumn<double>("least");
        AppFixture app;
        const toolkit::Theme& theme = toolkit::Theme::current();
        const double text = 4.5;
        const double part = 3.0;
        const struct
        {
            const char* name;
            QColor foreground;
            QColor background;
            // True for a see-through background that lies over the picture; the row is then
            // checked against both of the picture's extremes.
            bool overPicture;
            double least;
        } pairs[] = {
            {"raised button text", theme.onPrimary, theme.primary, false, text},
            {"pressed raised button text", theme.onPrimary, theme.primaryPressed, false, text},
            {"text buttons and links on a page", theme.primaryText, theme.surface, false, text},
            {"field labels and links on the form panel", theme.primaryText, theme.panel, true,
             text},
            {"text on a page or card", theme.onSurface, theme.surface, false, text},
            {"headings on the form panel", theme.onSurface, theme.panel, true, text},
            {"app bar title and icons", theme.onSurface, theme.appBarColor, false, text},
            {"hints in empty fields", theme.mutedText, theme.surface, false, text},
            {"\"Logging in…\" on the form panel", theme.mutedText, theme.panel, true, text},
            {"refusals on the form panel", theme.errorText, theme.panel, true, text},
            {"FAQ text on its veil", theme.onScrim, theme.scrim, true, text},
            {"field borders", theme.outline, theme.surface, false, part},
            {"field borders on the form panel", theme.outline, theme.panel, true, part},
            {"focus ring on a page", theme.primaryText, theme.surface, false, part},
            {"focus ring on the form panel", theme.primaryText, theme.panel, true, part},
            {"focus ring in the app bar", theme.primaryText, theme.appBarColor, false, part},
            {"framed text box border", theme.frame, theme.surface, false, part},
        };
        for (const auto& pair : pairs)
            QTest::newRow(pair.name)
                << pair.foreground << pair.background << pair.overPicture << pair.least;
    }

    void themePairs_readAtAA()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(bool, overPicture);
        QFETCH(double, least);
        // contrast() gets rgb(), which drops the alpha, so a see-through foreground would be
        // measured as if it were solid.
        QCOMPARE(foreground.alpha(), 255);
        // Without the picture one pass is enough. White stands beneath the background there, and
        // an opaque background hides it completely.
        const QList<QRgb> behind =
            overPicture ? backgroundExtremes() : QList<QRgb>{qRgb(255, 255, 255)};
        for (const QRgb picture : behind) {
            const QRgb ground = over(background, picture);
            const double ratio = contrast(foreground.rgb(), ground);
            // The unrounded ratio decides, while the message rounds to two places: 4.497 fails and
            // is printed as 4.50.
            QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                    .arg(foreground.name(), QColor(ground).name())
                                                    .arg(ratio, 0, 'f', 2)));
        }
    }

    // `page` selects the steps that the test takes to get there. "login" needs none, and a new
    // page needs a branch in the test.
    void drawnTexts_readAtAA_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("text");
        QTest::newRow("the Login button") << QStringLiteral("login") << QStringLiteral("Login");
        QTest::newRow("the sign-up link")
            << QStringLiteral("login") << QStringLiteral("Don't have an account?");
        QTest::newRow("a field label")
            << QStringLiteral("login") << QStringLiteral("Email Address");
        QTest::newRow("a hint in an empty field")
            << QStringLiteral("sign-up") << QStringLiteral("ex. John Doe");
        QTest::newRow("a refusal")
            << QStringLiteral("sign-up") << QStringLiteral("This e-mail is already registered.");
        QTest::newRow("a task's Complete button")
            << QStringLiteral("tasks") << QStringLiteral("Complete: Go for a walk");
        // Labels are compared by their whole text, so the line break at the end belongs to it.
        QTest::newRow("the FAQ's heading") << QStringLiteral("FAQ") << QStringLiteral("FAQs\n");
    }

    void drawnTexts_readAtAA()
    {
        QFETCH(QString, page);
        QFETCH(QString, text);
        AppFixture app;
        // The first press opens the form and the second one submits it. Nothing is typed, so the
        // hint row still finds its field empty.
        if (page == QLatin1String("sign-up")) {
            app.press(QStringLiteral("Don't have an account?"));
            app.press(QStringLiteral("Sign Up"));
            app.answer(false, QStringLiteral("This e-mail is already registered."));
        } else if (page == QLatin1String("tasks")) {
            app.logIn();
            app.press(QStringLiteral("Tasks"));
        } else if (page == QLatin1String("FAQ")) {
            app.logIn();
            app.press(QStringLiteral("FAQs"));
        }

        // The thing that shows the text: a control, a label, or a field's hint.
        QWidget* shown = app.control(text);
        // Each search applies only while nothing has been found yet, so a control wins over a
        // label and a label over a hint.
        for (QLabel* label : app.view()->findChildren<QLabel*>())
            if (!shown && label->text() == text && label->isVisible())
                shown = label;
        QRect area;
        for (QLineEdit* field : app.view()->findChildren<QLineEdit*>())
            if (!shown && field->placeholderText() == text) {
                shown = field;
                // Inside the border, which has its own pair.
                area = field->rect().adjusted(4, 4, -4, -4);
            }
        // left(9) is "Complete:", so the button of any task will do, whichever tasks are shown.
        // This search replaces what was found before, and the last visible button wins.
        if (text.startsWith(QLatin1String("Complete")))
            for (toolkit::TapArea* button : app.view()->findChildren<toolkit::TapArea*>())
                if (button->accessibleName().startsWith(text.left(9)) && button->isVisible())
                    shown = button;
        QVERIFY2(shown, qPrintable(text));
        // Only a hint sets its own area; everything else is measured over the whole widget.
        if (area.isNull())
            area = shown->rect();

        // The window as drawn, so that what is behind the text counts too.
        const QRect inWindow(shown->mapTo(app.window.get(), area.topLeft()), area.size());
        const QImage grab =
            app.window->grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32);
        const auto [ground, ink] = groundAndInk(grab);
        const double ratio = contrast(ground, ink);
        // All rows are texts, so the stricter limit holds for each of them.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                              .arg(QColor(ink).name(), QColor(ground).name())
                                              .arg(ratio, 0, 'f', 2)));
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
