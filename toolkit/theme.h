// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace toolkit {

// The look shared by every page.
struct Theme
{
    // The primary colour swatch: shade 500 and the darker 700 used for text
    // on light backgrounds and for pressed states.
    QColor primary;
    QColor primaryDark;
    QString fontFamily;
    QColor appBarColor;

    // The theme the application was given, for widgets that paint themselves.
    static const Theme& current();
    static void apply(const Theme& theme);
};

} // namespace toolkit
