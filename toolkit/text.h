// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace toolkit {

// How a piece of text looks; sizes are in logical pixels, 0 keeps the
// theme's size.
struct TextStyle
{
    int pixelSize = 0;
    bool isBold = false;
    bool isUnderlined = false;
    QColor colour;

    TextStyle& size(int pixels)
    {
        pixelSize = pixels;
        return *this;
    }
    TextStyle& bold()
    {
        isBold = true;
        return *this;
    }
    TextStyle& underlined()
    {
        isUnderlined = true;
        return *this;
    }
    TextStyle& coloured(const QColor& textColour)
    {
        colour = textColour;
        return *this;
    }
};

QLabel* makeText(const QString& text, const TextStyle& style = {}, QWidget* parent = nullptr);

// Makes the widget's own font bold.
void setBold(QWidget* widget);

} // namespace toolkit
