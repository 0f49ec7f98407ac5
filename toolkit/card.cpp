// SPDX-License-Identifier: MIT

#include "toolkit/card.h"

#include "toolkit/rounded_face.h"
#include "toolkit/theme.h"

#include <QPainter>

namespace toolkit {

Card::Card(QWidget* parent) : QWidget(parent)
{
    // Keeps content 4 pixels inside the painted face at the sides and 3 at top and bottom.
    setContentsMargins(6, 4, 6, 6);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the shadows: the wider one reaches 1 pixel past each side and 3
    // below, ending exactly at the widget's bottom edge.
    const QRectF face = QRectF(rect()).adjusted(2, 1, -2, -3);
    const Theme& theme = Theme::current();
    QColor shadow = theme.shadow;
    painter.setPen(Qt::NoPen);
    shadow.setAlphaF(theme.shadow.alphaF() * 0.37);
    painter.setBrush(shadow);
    painter.drawRoundedRect(face.translated(0, 2), 6, 6);
    shadow.setAlphaF(theme.shadow.alphaF() * 0.23);
    painter.setBrush(shadow);
    painter.drawRoundedRect(face.adjusted(-1, 0, 1, 3), 7, 7);
    paintRoundedFace(painter, face, 6, theme.surface, theme.edge);
}

} // namespace toolkit
