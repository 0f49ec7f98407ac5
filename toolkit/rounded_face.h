// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace toolkit {

// Fills a rounded face, and draws a 1 px edge just inside it when the edge
// has a colour; without one the face is filled alone, to the same outline.
void paintRoundedFace(QPainter& painter, const QRectF& face, qreal radius, const QColor& fill,
                      const QColor& edge);

} // namespace toolkit
