// SPDX-License-Identifier: MIT

#include "toolkit/theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace toolkit {

namespace {

Theme& installed()
{
    static Theme theme{QColor(0xFF03A9F4), QColor(0xFF0288D1), QString(), QColor(Qt::white)};
    return theme;
}

} // namespace

const Theme& Theme::current()
{
    return installed();
}

void Theme::apply(const Theme& theme)
{
    installed() = theme;

    QFont font(theme.fontFamily);
    font.setPixelSize(14);
    QApplication::setFont(font);

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, theme.primary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, theme.primaryDark);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, theme.primaryDark);
    QApplication::setPalette(palette);
}

} // namespace toolkit
