// SPDX-License-Identifier: MIT

#include "toolkit/button.h"

#include "toolkit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace toolkit {

Button::Button(const QString& text, Style style, QWidget* parent)
    : TapArea(text, parent), style(style)
{
    setText(text);
}

QSize Button::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 32, std::max(metrics.height() + 16, 40));
}

void Button::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);

    QColor textColour = theme.primaryDark;
    if (style == Style::Raised) {
        // A soft drop shadow, then the face.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, isDown() ? 40 : 60));
        painter.drawRoundedRect(face.translated(0, isDown() ? 1 : 2), 8, 8);
        painter.setBrush(isDown() ? theme.primaryDark : theme.primary);
        painter.drawRoundedRect(face, 8, 8);
        textColour = Qt::white;
    } else if (underMouse() || isDown()) {
        QColor hover = theme.primary;
        hover.setAlpha(isDown() ? 50 : 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(face, 8, 8);
    }
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(face, Qt::AlignCenter, text());
}

} // namespace toolkit
