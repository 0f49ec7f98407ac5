// SPDX-License-Identifier: MIT

#include "toolkit/icon_button.h"

#include "toolkit/theme.h"

#include <QPainter>

namespace toolkit {

IconButton::IconButton(Icon icon, const QString& accessibleName, QWidget* parent)
    : TapArea(accessibleName, parent), m_icon(icon)
{
    setToolTip(accessibleName);
    // During construction this resolves to IconButton's own hint, even for a subclass.
    setFixedSize(sizeHint());
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Theme::current().onSurface);
    // Centres the 24-pixel icon in the 48-pixel square: (48 - 24) / 2 = 12.
    const QRectF box(12, 12, 24, 24);
    paintIcon(painter, m_icon, box);
}

} // namespace toolkit
