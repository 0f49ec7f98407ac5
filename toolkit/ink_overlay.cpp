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
    m_spread.setStartValue(0.0);
    m_spread.setEndValue(1.0);
    m_spread.setDuration(450);
    m_spread.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_spread, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The state is no longer Running here, so this repaint leaves the splash out.
    connect(&m_spread, &QVariantAnimation::finished, this, [this] { update(); });
}

void InkOverlay::splash(QPointF at)
{
    m_centre = at;
    // Siblings added to the area later would otherwise cover the splash.
    raise();
    // start() does nothing while the animation runs, so a second press within 450 ms needs the
    // stop to begin again.
    m_spread.stop();
    m_spread.start();
}

void InkOverlay::setFocusRingVisible(bool visible)
{
    m_focusRing = visible;
    raise();
    update();
}

void InkOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_spread.state() == QAbstractAnimation::Running) {
        const double progress = m_spread.currentValue().toDouble();
        // Far enough to cover the farthest corner from the press.
        const double reach = std::hypot(std::max(m_centre.x(), width() - m_centre.x()),
                                        std::max(m_centre.y(), height() - m_centre.y()));
        QColor ink = Theme::current().primary;
        // Fades faster as it spreads: 0.28 at the start, 0.21 at half reach, 0 at full.
        ink.setAlphaF(0.28 * (1.0 - progress * progress));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.setClipRect(rect());
        painter.drawEllipse(m_centre, reach * progress, reach * progress);
    }
    if (m_focusRing) {
        QPen pen(Theme::current().focusRing, 2);
        painter.setPen(pen);
        // The splash may have left its ink brush set, which would fill the ring.
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen straddles its path, so a 1-pixel inset keeps the whole line inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace toolkit
