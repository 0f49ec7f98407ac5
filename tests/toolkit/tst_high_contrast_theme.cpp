// SPDX-License-Identifier: MIT

// The look in the system's high-contrast colours, part by part, with eight
// colours that all differ, so that a part given the wrong one shows.

#include "toolkit/system_colours.h"
#include "toolkit/theme.h"

#include <QTest>

using namespace toolkit;

namespace {

// Checks how a theme turns into its high-contrast form, using a table that pairs each theme colour
// with the system colour it must take. A test row carries an index into that table, and the test
// follows the entry's two member pointers, one into the converted theme and one into these
// colours. The remaining tests cover the shadow, the font and the replaceable reader that supplies
// the system colours. The values here differ in red alone, from 0x10 to 0x80.
const SystemColours distinct{.window = QColor(0x10, 0x00, 0x00),
                             .windowText = QColor(0x20, 0x00, 0x00),
                             .buttonFace = QColor(0x30, 0x00, 0x00),
                             .buttonText = QColor(0x40, 0x00, 0x00),
                             .highlight = QColor(0x50, 0x00, 0x00),
                             .highlightText = QColor(0x60, 0x00, 0x00),
                             .hotLight = QColor(0x70, 0x00, 0x00),
                             .grayText = QColor(0x80, 0x00, 0x00)};

// None of these colours occurs among the system ones, so a part that merely kept its own colour
// fails. Fields not named here keep the defaults of Theme.
const Theme ownLook{.primary = QColor(0x03, 0xA9, 0xF4),
                    .onPrimary = QColor(0x21, 0x21, 0x21),
                    .primaryPressed = QColor(0x4F, 0xC3, 0xF7),
                    .primaryText = QColor(0x01, 0x57, 0x9B),
                    .fontFamily = QStringLiteral("Rounded"),
                    .appBarColor = QColor(0xFF, 0xEC, 0xD6)};

// Pointers to members name a field without an object, so one entry can be applied to whichever
// theme and set of colours a test holds.
struct Part
{
    const char* name;
    QColor Theme::*part;
    QColor SystemColours::*colour;
};

// Several parts share a system colour: plain text, field borders and refusals all take windowText.
// A new theme colour needs its own entry here to be checked.
const Part parts[] = {
    {"raised button face", &Theme::primary, &SystemColours::buttonFace},
    {"raised button text", &Theme::onPrimary, &SystemColours::buttonText},
    {"pressed button face", &Theme::primaryPressed, &SystemColours::highlight},
    {"pressed button text", &Theme::onPrimaryPressed, &SystemColours::highlightText},
    {"raised button edge", &Theme::buttonEdge, &SystemColours::buttonText},
    {"links and text buttons", &Theme::primaryText, &SystemColours::hotLight},
    {"app bar", &Theme::appBarColor, &SystemColours::window},
    {"page", &Theme::surface, &SystemColours::window},
    {"text", &Theme::onSurface, &SystemColours::windowText},
    {"hints", &Theme::mutedText, &SystemColours::grayText},
    {"field borders", &Theme::outline, &SystemColours::windowText},
    {"framed boxes", &Theme::frame, &SystemColours::windowText},
    {"refusals", &Theme::errorText, &SystemColours::windowText},
    {"panel over a picture", &Theme::panel, &SystemColours::window},
    {"veil over a picture", &Theme::scrim, &SystemColours::window},
    {"text on the veil", &Theme::onScrim, &SystemColours::windowText},
    {"field labels", &Theme::labelText, &SystemColours::windowText},
    {"focus ring", &Theme::focusRing, &SystemColours::windowText},
    {"selection", &Theme::selection, &SystemColours::highlight},
    {"selected text", &Theme::onSelection, &SystemColours::highlightText},
    {"edges of cards and panels", &Theme::edge, &SystemColours::windowText},
};

} // namespace

class HighContrastThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void inHighContrast_drawsEachPartInItsSystemColour_data()
    {
        QTest::addColumn<int>("index");
        // The rows follow the table's length, so an added entry is tested with no change here.
        for (int index = 0; index < int(std::size(parts)); ++index)
            QTest::addRow("%s", parts[index].name) << index;
    }

    void inHighContrast_drawsEachPartInItsSystemColour()
    {
        QFETCH(int, index);
        const Part& part = parts[index];
        // For index 0 this leads to comparing contrast.primary with distinct.buttonFace, which is
        // 0x30, 0, 0. QColor's comparison includes alpha, so a translucent result fails even when
        // its shade is right.
        const Theme contrast = ownLook.inHighContrast(distinct);
        // Opaque too: nothing behind it, picture or page, shows through.
        QCOMPARE(contrast.*part.part, distinct.*part.colour);
    }

    void inHighContrast_dropsShadowsAndKeepsTheFont()
    {
        const Theme contrast = ownLook.inHighContrast(distinct);
        // Alpha 0 makes the shadow invisible, whatever its red, green and blue.
        QCOMPARE(contrast.shadow.alpha(), 0);
        QCOMPARE(contrast.fontFamily, ownLook.fontFamily);
    }

    void highContrastColours_comeFromTheReaderGiven_untilItIsTakenBack()
    {
        readHighContrastWith([] { return distinct; });
        QCOMPARE(highContrastColours(), std::optional<SystemColours>(distinct));
        // The reader outlives the call that sets it, so an empty function takes it back before the
        // test ends.
        readHighContrastWith({});
#ifndef Q_OS_WIN
        // Checked off Windows only, where no reader means no high-contrast colours.
        QVERIFY(!highContrastColours());
#endif
    }
};

QTEST_MAIN(HighContrastThemeTest)
#include "tst_high_contrast_theme.moc"
