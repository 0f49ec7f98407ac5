// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>

#include <functional>
#include <optional>

namespace toolkit {

// The colours a system's high-contrast setting asks every program to draw
// with, by the part they are for.
struct SystemColours
{
    QColor window;
    QColor windowText;
    QColor buttonFace;
    QColor buttonText;
    QColor highlight;
    QColor highlightText;
    // Links.
    QColor hotLight;
    // Hints and text that is not yet to be acted on.
    QColor grayText;

    bool operator==(const SystemColours&) const = default;
};

// What the system says of contrast: its colours while its high-contrast
// setting is on, nothing while it is off. Only Windows has such a setting;
// elsewhere the answer is always nothing.
std::optional<SystemColours> highContrastColours();

#ifdef Q_OS_WIN
// The system's colours now, whether or not high contrast is on.
SystemColours systemColours();
#endif

// Hands every later question above to the given reader instead of the
// system, or back to the system when given none: for a test, or a
// screenshot, of a setting the machine cannot switch on.
void readHighContrastWith(std::function<std::optional<SystemColours>()> reader);

} // namespace toolkit
