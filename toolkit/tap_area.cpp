// SPDX-License-Identifier: MIT

#include "toolkit/tap_area.h"

#include "toolkit/ink_overlay.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace toolkit {

// Turns a whole area into one button, with an InkOverlay child on top for splashes and the focus
// ring. Presses start a splash and then go on to QAbstractButton, except that Return and Enter
// click here. Resize and child events keep the overlay as large as the area and above its content.
TapArea::TapArea(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent)
{
    // Creating the overlay already sends a childEvent while m_ink is still null, hence the null
    // check there.
    m_ink = new InkOverlay(this);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// QAbstractButton leaves this pure virtual, so it needs a body even with no face to draw.
void TapArea::paintEvent(QPaintEvent*) {}

void TapArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_ink->splash(event->position());
    QAbstractButton::mousePressEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key repeats; only its first press may splash and click.
        if (!event->isAutoRepeat()) {
            m_ink->splash(QPointF(width() / 2.0, height() / 2.0));
            // QAbstractButton clicks when Space is released, so a click here as well would make
            // two.
            if (event->key() != Qt::Key_Space) {
                click();
                return;
            }
        }
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void TapArea::resizeEvent(QResizeEvent* event)
{
    m_ink->setGeometry(rect());
    QAbstractButton::resizeEvent(event);
}

void TapArea::focusInEvent(QFocusEvent* event)
{
    // The ring is for people moving with the keyboard; a click shows ink.
    const Qt::FocusReason reason = event->reason();
    m_ink->setFocusRingVisible(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                               reason == Qt::ShortcutFocusReason);
    QAbstractButton::focusInEvent(event);
}

void TapArea::focusOutEvent(QFocusEvent* event)
{
    m_ink->setFocusRingVisible(false);
    QAbstractButton::focusOutEvent(event);
}

void TapArea::childEvent(QChildEvent* event)
{
    // Content added later would otherwise cover the ink.
    if (m_ink && event->added() && event->child() != m_ink)
        m_ink->raise();
    QAbstractButton::childEvent(event);
}

} // namespace toolkit
