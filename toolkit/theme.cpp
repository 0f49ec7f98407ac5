// SPDX-License-Identifier: MIT

#include "toolkit/theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace toolkit {

namespace {

// Holds the one theme of the process and passes it on to Qt. Widgets that paint themselves read it
// through current(), while standard ones take their look from the application's font and palette,
// so apply() sets both.
Theme& installed()
{
    // Built on the first call, so current() has colours to give even before apply(); members not
    // named here keep the defaults of the struct.
    static Theme theme{.primary = QColor(0x03, 0xA9, 0xF4),
                       .onPrimary = QColor(0x21, 0x21, 0x21),
                       .primaryPressed = QColor(0x4F, 0xC3, 0xF7),
                       .primaryText = QColor(0x01, 0x57, 0x9B),
                       .fontFamily = QString(),
                       .appBarColor = QColor(0xFF, 0xFF, 0xFF)};
    return theme;
}

} // namespace

const Theme& Theme::current()
{
    return installed();
}

void Theme::apply(const Theme& theme)
{
    // Assigned in place, so references handed out by current() stay valid and show the new values.
    installed() = theme;

    QFont font(theme.fontFamily);
    font.setPixelSize(14);
    QApplication::setFont(font);

    // Starts from the palette in use, so roles not set below keep their colours.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, theme.primary);
    palette.setColor(QPalette::HighlightedText, theme.onPrimary);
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
