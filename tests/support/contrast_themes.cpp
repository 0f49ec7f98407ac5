// SPDX-License-Identifier: MIT

#include "tests/support/contrast_themes.h"

// Returns fixed palettes, one light on dark and one dark on light, without asking the system for
// its colours. The initializers name their members, and C++ requires them in the order
// SystemColours declares them.
toolkit::SystemColours highContrastBlack()
{
    return {.window = QColor(0x00, 0x00, 0x00),
            .windowText = QColor(0xFF, 0xFF, 0xFF),
            .buttonFace = QColor(0x00, 0x00, 0x00),
            .buttonText = QColor(0xFF, 0xFF, 0xFF),
            .highlight = QColor(0x1A, 0xEB, 0xFF),
            .highlightText = QColor(0x00, 0x00, 0x00),
            .hotLight = QColor(0xFF, 0xFF, 0x00),
            .grayText = QColor(0x3F, 0xF2, 0x3F)};
}

// Window and button face share one colour, so fill alone cannot set a button apart.
toolkit::SystemColours highContrastWhite()
{
    return {.window = QColor(0xFF, 0xFF, 0xFF),
            .windowText = QColor(0x00, 0x00, 0x00),
            .buttonFace = QColor(0xFF, 0xFF, 0xFF),
            .buttonText = QColor(0x00, 0x00, 0x00),
            .highlight = QColor(0x37, 0x00, 0x6E),
            .highlightText = QColor(0xFF, 0xFF, 0xFF),
            .hotLight = QColor(0x00, 0x00, 0x9F),
            .grayText = QColor(0x60, 0x00, 0x00)};
}
