// SPDX-License-Identifier: MIT

#include "toolkit/card.h"

#include <QPainter>

namespace toolkit {

Card::Card(QWidget* parent) : QFrame(parent)
{
    setContentsMargins(6, 4, 6, 6);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(2, 1, -2, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 22));
    painter.drawRoundedRect(face.translated(0, 2), 6, 6);
    painter.setBrush(QColor(0, 0, 0, 14));
    painter.drawRoundedRect(face.adjusted(-1, 0, 1, 3), 7, 7);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(face, 6, 6);
}

} // namespace toolkit
