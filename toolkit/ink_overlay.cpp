// SPDX-License-Identifier: MIT

#include "toolkit/ink_overlay.h"

#include "toolkit/theme.h"

#include <QPainter>
#include <QtMath>

namespace toolkit {

InkOverlay::InkOverlay(QWidget* area) : QWidget(area)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    spread.setStartValue(0.0);
    spread.setEndValue(1.0);
    spread.setDuration(450);
    spread.setEasingCurve(QEasingCurve::OutCubic);
    connect(&spread, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&spread, &QVariantAnimation::finished, this, [this] { update(); });
}

void InkOverlay::splash(QPointF at)
{
    centre = at;
    raise();
    spread.stop();
    spread.start();
}

void InkOverlay::setFocusRingVisible(bool visible)
{
    focusRing = visible;
    raise();
    update();
}

void InkOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (spread.state() == QAbstractAnimation::Running) {
        const double progress = spread.currentValue().toDouble();
        // Far enough to cover the farthest corner from the press.
        const double reach = std::hypot(std::max(centre.x(), width() - centre.x()),
                                        std::max(centre.y(), height() - centre.y()));
        QColor ink = Theme::current().primary;
        ink.setAlphaF(0.28 * (1.0 - progress * progress));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.setClipRect(rect());
        painter.drawEllipse(centre, reach * progress, reach * progress);
    }
    if (focusRing) {
        QPen pen(Theme::current().focusRing, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace toolkit
