// SPDX-License-Identifier: MIT

#include "toolkit/theme.h"

#include "toolkit/system_colours.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace toolkit {

namespace {

// Keeps the one theme in use and hands it on to Qt. Widgets that paint themselves read it through
// current(), while standard widgets take their colours and font from the application, so apply()
// updates both. inHighContrast() only computes a changed copy, which has no effect until it is
// passed to apply(). A reference from current() stays valid after that, but then shows the new
// values.
Theme& installed()
{
    // Fields not named here take their defaults from the header, some of which copy these:
    // focusRing, for one, becomes primaryText.
    static Theme theme{.primary = QColor(0x03, 0xA9, 0xF4),
                       .onPrimary = QColor(0x21, 0x21, 0x21),
                       .primaryPressed = QColor(0x4F, 0xC3, 0xF7),
                       .primaryText = QColor(0x01, 0x57, 0x9B),
                       .fontFamily = QString(),
                       .appBarColor = QColor(0xFF, 0xFF, 0xFF)};
    return theme;
}

} // namespace

Theme Theme::inHighContrast(const SystemColours& colours) const
{
    // The copy carries over what is not set below, such as the font. Defaults like focusRing =
    // primaryText do not run again on a copy, so each such field must be assigned here too, or it
    // would keep the old theme's colour.
    Theme contrast = *this;
    contrast.primary = colours.buttonFace;
    contrast.onPrimary = colours.buttonText;
    // Fill and text change as a pair, so that the text is drawn on the colour the system matched
    // it with.
    contrast.primaryPressed = colours.highlight;
    contrast.onPrimaryPressed = colours.highlightText;
    contrast.buttonEdge = colours.buttonText;
    // Links and text buttons.
    contrast.primaryText = colours.hotLight;
    contrast.appBarColor = colours.window;
    contrast.surface = colours.window;
    contrast.onSurface = colours.windowText;
    contrast.mutedText = colours.grayText;
    contrast.outline = colours.windowText;
    contrast.frame = colours.windowText;
    // The system has no colour for errors; the message says what it is.
    contrast.errorText = colours.windowText;
    contrast.panel = colours.window;
    contrast.scrim = colours.window;
    contrast.onScrim = colours.windowText;
    contrast.shadow = QColor(Qt::transparent);
    contrast.labelText = colours.windowText;
    // As the system draws its own focus: in the colour of text, which the
    // player chose to stand out from the window.
    contrast.focusRing = colours.windowText;
    contrast.selection = colours.highlight;
    contrast.onSelection = colours.highlightText;
    contrast.edge = colours.windowText;
    return contrast;
}

const Theme& Theme::current()
{
    return installed();
}

void Theme::apply(const Theme& theme)
{
    // Stored first, because setting the font and palette notifies widgets, which may read
    // current() in response.
    installed() = theme;

    QFont font(theme.fontFamily);
    font.setPixelSize(14);
    QApplication::setFont(font);

    // Starting from the present palette keeps the roles that are not set below.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, theme.selection);
    palette.setColor(QPalette::HighlightedText, theme.onSelection);
    palette.setColor(QPalette::Link, theme.primaryText);
    palette.setColor(QPalette::Window, theme.surface);
    palette.setColor(QPalette::WindowText, theme.onSurface);
    palette.setColor(QPalette::Base, theme.surface);
    palette.setColor(QPalette::Text, theme.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.mutedText);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::ButtonText, theme.primaryText);
    QApplication::setPalette(palette);
}

} // namespace toolkit
