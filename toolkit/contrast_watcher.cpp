// SPDX-License-Identifier: MIT

#include "toolkit/contrast_watcher.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace toolkit {

namespace {

Theme themeIn(const Theme& ownLook, const std::optional<SystemColours>& colours)
{
    return colours ? ownLook.inHighContrast(*colours) : ownLook;
}

} // namespace

ContrastWatcher::ContrastWatcher(const Theme& ownLook, QObject* parent)
    : QObject(parent), m_ownLook(ownLook), m_applied(highContrastColours())
{
#ifdef Q_OS_WIN
    QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

Theme ContrastWatcher::themeFor(const Theme& ownLook)
{
    return themeIn(ownLook, highContrastColours());
}

void ContrastWatcher::refresh()
{
    m_refreshQueued = false;
    std::optional<SystemColours> now = highContrastColours();
    if (now == m_applied)
        return;
    m_applied = std::move(now);
    Theme::apply(themeIn(m_ownLook, m_applied));
    emit themeChanged();
}

bool ContrastWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef Q_OS_WIN
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // Switching high contrast sends both of the first two to every top-level
    // window, and a change of colours in a high-contrast theme the second:
    // one read, once they have all arrived, answers them all.
    const bool mayHaveChanged =
        (msg->message == WM_SETTINGCHANGE && msg->wParam == SPI_SETHIGHCONTRAST) ||
        msg->message == WM_SYSCOLORCHANGE || msg->message == WM_THEMECHANGED;
    if (mayHaveChanged && !std::exchange(m_refreshQueued, true))
        QTimer::singleShot(0, this, &ContrastWatcher::refresh);
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    return false;
}

} // namespace toolkit
