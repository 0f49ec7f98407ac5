// SPDX-License-Identifier: MIT

#include "toolkit/framed_text_box.h"

#include "toolkit/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// The frame's width in logical pixels.
constexpr int frameLine = 1;

} // namespace

FramedTextBox::FramedTextBox(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // QFrame's box is drawn in logical pixels: at 125% a line of it may land
    // between two device pixels and not be drawn at all. The room it took
    // stays, so the text sits where it did.
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(frameLine, frameLine, frameLine, frameLine);
    setWordWrap(true);
    setMargin(6);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FramedTextBox::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    // Where the box lies on the device: the window's backing store, a grab
    // or a picture, each with its own offset and scale.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.isRotating())
        return;
    const QRectF onDevice = toDevice.mapRect(QRectF(rect()));
    // The whole device pixels inside the box, and a line at least one of
    // them thick.
    constexpr double slack = 1e-6;
    const int left = static_cast<int>(std::ceil(onDevice.left() - slack));
    const int top = static_cast<int>(std::ceil(onDevice.top() - slack));
    const int right = static_cast<int>(std::floor(onDevice.right() + slack));
    const int bottom = static_cast<int>(std::floor(onDevice.bottom() + slack));
    const int line = std::max(1, static_cast<int>(std::lround(frameLine * toDevice.m22())));
    if (right - left < 2 * line || bottom - top < 2 * line)
        return;
    const QRect sides[] = {
        QRect(left, top, right - left, line),
        QRect(left, bottom - line, right - left, line),
        QRect(left, top + line, line, bottom - top - 2 * line),
        QRect(right - line, top + line, line, bottom - top - 2 * line),
    };
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QTransform toBox = toDevice.inverted();
    // Read now, not when the box was made: the theme may change while the
    // game runs.
    const QColor colour = Theme::current().frame;
    for (const QRect& side : sides)
        painter.fillRect(toBox.mapRect(QRectF(side)), colour);
}

} // namespace toolkit
