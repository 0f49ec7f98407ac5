// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QString>

namespace toolkit {

struct SystemColours;

// The look shared by every page: every colour a page or a control draws comes
// from here. The pairs that carry text are chosen to read at WCAG 2.1 AA
// (4.5:1 for text, 3:1 for the parts of controls) against what is behind them.
struct Theme
{
    // The primary colour swatch: shade 500 fills raised buttons. It is light,
    // so what is drawn on it is dark, and a much darker shade of the same hue
    // draws links, field labels, text buttons and focus rings on light
    // backgrounds, where shade 500 itself would be too faint to read.
    QColor primary;
    QColor onPrimary;
    // The face of a pressed raised button: still light under the same text.
    QColor primaryPressed;
    QColor primaryText;
    QString fontFamily;
    QColor appBarColor;

    // The page and the cards on it, and the text on them.
    QColor surface = QColor(0xFF, 0xFF, 0xFF);
    QColor onSurface = QColor(0x21, 0x21, 0x21);
    // Hints in empty fields and texts that say something is under way.
    QColor mutedText = QColor(0x5F, 0x5F, 0x5F);
    // Field borders.
    QColor outline = QColor(0x6E, 0x6E, 0x6E);
    // The thin frame around a framed text box.
    QColor frame = QColor(0, 0, 0);
    QColor errorText = QColor(0xB7, 0x1C, 0x1C);
    // What a form is drawn on over a picture: a nearly opaque light panel.
    QColor panel = QColor(0xFF, 0xFF, 0xFF, 230);
    // What light text is drawn on over a picture: a dark veil, and the text.
    QColor scrim = QColor(0x1B, 0x24, 0x38, 205);
    QColor onScrim = QColor(0xFF, 0xFF, 0xFF);
    // Drop shadows under cards, buttons and the app bar.
    QColor shadow = QColor(0, 0, 0, 60);

    // Parts that share one colour in this look and may not in another's.
    // The text on a pressed raised button.
    QColor onPrimaryPressed = onPrimary;
    // Field labels, and the focus ring around a control or a field.
    QColor labelText = primaryText;
    QColor focusRing = primaryText;
    // Selected text.
    QColor selection = primary;
    QColor onSelection = onPrimary;
    // A line around cards, panels and the app bar, and around raised
    // buttons: none here, where shadows and fills set them apart.
    QColor edge = QColor(Qt::transparent);
    QColor buttonEdge = QColor(Qt::transparent);

    // This look in the system's high-contrast colours: every text,
    // background, border and button face in one of them, panels over
    // pictures opaque, edges instead of shadows. Fonts stay as they are.
    Theme inHighContrast(const SystemColours& colours) const;

    // The theme the application was given, for widgets that paint themselves.
    static const Theme& current();
    static void apply(const Theme& theme);
};

} // namespace toolkit
