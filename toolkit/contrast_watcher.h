// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/system_colours.h"
#include "toolkit/theme.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <optional>

namespace toolkit {

// Keeps the application's theme in step with the system's high-contrast
// setting: its own look while the setting is off, that look in the system's
// colours while it is on, switched as the player switches the setting.
class ContrastWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit ContrastWatcher(const Theme& ownLook, QObject* parent = nullptr);

    // The theme for the setting as it is now.
    static Theme themeFor(const Theme& ownLook);

    // Reads the setting again, and applies its theme if it changed.
    void refresh();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // After the theme was applied, for views made with the last one.
    void themeChanged();

private:
    Theme m_ownLook;
    std::optional<SystemColours> m_applied;
    bool m_refreshQueued = false;
};

} // namespace toolkit
