// SPDX-License-Identifier: MIT

#pragma once

#include <QRectF>

class QPainter;

namespace toolkit {

// Icons drawn from code, so they stay sharp at any scale.
enum class Icon { BackArrow, Settings };

void paintIcon(QPainter& painter, Icon icon, const QRectF& box);

} // namespace toolkit
