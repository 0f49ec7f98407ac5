// SPDX-License-Identifier: MIT

#include "toolkit/window_size.h"

#include <algorithm>

namespace toolkit {

QRect openingGeometry(QSize design, QSize minimum, const QRect& available, const QMargins& frame)
{
    const QRect inside = available.marginsRemoved(frame);
    const QSize size = design.boundedTo(inside.size()).expandedTo(minimum);
    QRect geometry(QPoint(), size);
    geometry.moveCenter(inside.center());
    // A window larger than the area (a screen smaller than the minimum)
    // keeps its title bar on the screen.
    geometry.moveTop(std::max(geometry.top(), inside.top()));
    geometry.moveLeft(std::max(geometry.left(), inside.left()));
    return geometry;
}

} // namespace toolkit
