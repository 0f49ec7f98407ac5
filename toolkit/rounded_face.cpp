// SPDX-License-Identifier: MIT

#include "toolkit/rounded_face.h"

#include <QPainter>

namespace toolkit {

void paintRoundedFace(QPainter& painter, const QRectF& face, qreal radius, const QColor& fill,
                      const QColor& edge)
{
    painter.setBrush(fill);
    if (edge.alpha() == 0) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(face, radius, radius);
        return;
    }
    // The pen is centred on the outline, so half a pixel in keeps it inside.
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace toolkit
