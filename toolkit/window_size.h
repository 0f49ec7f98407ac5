// SPDX-License-Identifier: MIT

#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace toolkit {

// Where a window opens on a screen: at its design size where that fits, or
// as large as the screen's free area allows (taskbar and the window's own
// frame excluded), never below its minimum, and centred in that area. All in
// the screen's logical pixels; the result is the window's inside, without
// the frame.
QRect openingGeometry(QSize design, QSize minimum, const QRect& available, const QMargins& frame);

// What a window's frame (title bar and borders) takes before the window
// manager has said: about what Windows 10 and 11 draw, invisible resize
// borders included.
inline constexpr QMargins expectedFrame{8, 31, 8, 8};

} // namespace toolkit
