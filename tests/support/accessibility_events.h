// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

#include <optional>

// Listens as a screen reader would: while one of these lives, Qt believes
// assistive technology is running and hands every accessibility event to it
// instead of the platform. Only one may live at a time.
class AccessibilityEvents
{
public:
    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    void clear() { m_received.clear(); }

    // What the platform's screen reader is told to speak of its own accord,
    // in order. Through AT-SPI, the name of each notification that shows;
    // through UI Automation, each string a value change carries, which Qt
    // raises as a notification event.
    QStringList spoken() const;
    // What is spoken and what takes the focus, in the order a screen reader
    // got them: "say <text>" and "focus <name>". An empty notification,
    // which says only its role, is "say ".
    QStringList timeline() const;
    // Whether the caret of a text field named `field` moved before it took
    // the focus.
    bool caretMovedBeforeFocus(const QString& field) const;

private:
    struct Event
    {
        QAccessible::Event type;
        QAccessible::Role role;
        // The source's name when the event was sent, and for a value change
        // the value it carried.
        QString name;
        QString value;
    };

    static std::optional<QString> spokenText(const Event& event);
    static void record(QAccessibleEvent* event);
    static AccessibilityEvents* listening;

    QList<Event> m_received;
};
