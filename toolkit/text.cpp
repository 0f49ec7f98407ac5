// SPDX-License-Identifier: MIT

#include "toolkit/text.h"

#include <QLabel>

namespace toolkit {

// Lays a TextStyle over the font and palette a new label starts with; a size of 0 or an invalid
// colour leaves that part alone.
QLabel* makeText(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (style.pixelSize > 0)
        font.setPixelSize(style.pixelSize);
    font.setBold(style.isBold);
    font.setUnderline(style.isUnderlined);
    label->setFont(font);
    if (style.colour.isValid()) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, style.colour);
        label->setPalette(colours);
    }
    return label;
}

void setBold(QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

} // namespace toolkit
