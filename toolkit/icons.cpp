// SPDX-License-Identifier: MIT

#include "toolkit/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace toolkit {

namespace {

// Draws icons as vector shapes in the colour of the caller's pen, so that pen must be set before
// paintIcon() is called. paintIcon() saves and restores the painter around the chosen helper,
// which may therefore change pen and brush freely. Lengths scale with the box's width alone, so
// the shapes fit a square box.
void paintBackArrow(QPainter& painter, const QRectF& box)
{
    const double unit = box.width() / 24.0;
    QPen pen(painter.pen().color(), 2.2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF tip = box.topLeft() + QPointF(5 * unit, 12 * unit);
    painter.drawLine(tip, box.topLeft() + QPointF(19 * unit, 12 * unit));
    QPainterPath head;
    head.moveTo(box.topLeft() + QPointF(11 * unit, 6 * unit));
    head.lineTo(tip);
    head.lineTo(box.topLeft() + QPointF(11 * unit, 18 * unit));
    painter.drawPath(head);
}

void paintGear(QPainter& painter, const QRectF& box)
{
    const QPointF centre = box.center();
    const double outer = box.width() * 0.46;
    const double inner = box.width() * 0.34;
    constexpr int teeth = 8;
    QPainterPath gear;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, valley.
        const double angle = (i - 0.5) * M_PI * 2 / (teeth * 4);
        // Points are 11.25 degrees apart. In the first tooth, points 1 and 2 lie on the outer
        // radius at 5.625 and 16.875 degrees, points 0 and 3 on the inner one.
        const double radius = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, box.width() * 0.14, box.width() * 0.14);
    // The circle lies inside the outline, so this rule leaves it as a hole.
    gear.setFillRule(Qt::OddEvenFill);
    // Read before the pen is replaced, since setting Qt::NoPen discards its colour.
    const QColor colour = painter.pen().color();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(gear);
}

} // namespace

void paintIcon(QPainter& painter, Icon icon, const QRectF& box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case Icon::BackArrow:
        paintBackArrow(painter, box);
        break;
    case Icon::Settings:
        paintGear(painter, box);
        break;
    }
    painter.restore();
}

} // namespace toolkit
