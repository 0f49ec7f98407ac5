// SPDX-License-Identifier: MIT

#include "toolkit/system_colours.h"

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace toolkit {

namespace {

// Answers which high-contrast colours to draw with, if any. A reader set by the caller replaces
// the system's answer entirely, even when it returns nothing. Without one, Windows is asked
// whether the setting is on before its colours are read, and other platforms give nothing.
std::function<std::optional<SystemColours>()>& givenReader()
{
    static std::function<std::optional<SystemColours>()> reader;
    return reader;
}

std::optional<SystemColours> readFromSystem()
{
#ifdef Q_OS_WIN
    HIGHCONTRASTW setting{};
    // Windows expects the structure's size to be filled in before the call.
    setting.cbSize = sizeof(setting);
    // A query that fails counts as high contrast being off.
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(setting), &setting, 0) ||
        !(setting.dwFlags & HCF_HIGHCONTRASTON))
        return std::nullopt;
    return systemColours();
#else
    return std::nullopt;
#endif
}

} // namespace

#ifdef Q_OS_WIN
SystemColours systemColours()
{
    const auto colour = [](int part) {
        // A COLORREF keeps red in its lowest byte, the reverse of Qt's QRgb, so the channels are
        // taken out one by one.
        const COLORREF value = GetSysColor(part);
        return QColor(GetRValue(value), GetGValue(value), GetBValue(value));
    };
    return SystemColours{.window = colour(COLOR_WINDOW),
                         .windowText = colour(COLOR_WINDOWTEXT),
                         .buttonFace = colour(COLOR_BTNFACE),
                         .buttonText = colour(COLOR_BTNTEXT),
                         .highlight = colour(COLOR_HIGHLIGHT),
                         .highlightText = colour(COLOR_HIGHLIGHTTEXT),
                         .hotLight = colour(COLOR_HOTLIGHT),
                         .grayText = colour(COLOR_GRAYTEXT)};
}
#endif

std::optional<SystemColours> highContrastColours()
{
    // An empty function tests false, so clearing the reader brings the system back.
    if (const auto& reader = givenReader())
        return reader();
    return readFromSystem();
}

void readHighContrastWith(std::function<std::optional<SystemColours>()> reader)
{
    givenReader() = std::move(reader);
}

} // namespace toolkit
