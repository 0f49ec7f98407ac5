// SPDX-License-Identifier: MIT

#include "tests/support/accessibility_events.h"

#include <QtGlobal>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

// Captures Qt's accessibility events in a list and answers questions about their order. The
// constructor claims this pointer, makes record() the update handler and then switches
// accessibility on. Qt takes a plain function as handler, so the static record() needs the pointer
// to find the living object. The queries walk the list from the oldest event and leave it as it
// was.
AccessibilityEvents* AccessibilityEvents::listening = nullptr;

namespace {

// Qt sends events only while its platform layer says a screen reader runs.
// On the offscreen platform nothing ever says so, so the listener does.
void setScreenReaderRunning(bool running)
{
    QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    Q_ASSERT(platform);
    if (QPlatformAccessibility* accessibility = platform->accessibility())
        accessibility->setActive(running);
}

} // namespace

AccessibilityEvents::AccessibilityEvents()
{
    Q_ASSERT(!listening);
    listening = this;
    QAccessible::installUpdateHandler(&AccessibilityEvents::record);
    setScreenReaderRunning(true);
}

AccessibilityEvents::~AccessibilityEvents()
{
    // Switched off while the handler and pointer still stand, so an event raised by the switch
    // still finds a live object.
    setScreenReaderRunning(false);
    QAccessible::installUpdateHandler(nullptr);
    listening = nullptr;
}

void AccessibilityEvents::record(QAccessibleEvent* event)
{
    if (!listening)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // Copied now, because the event and its source may be gone when a test asks. Without an
    // interface the role is NoRole and the name is empty.
    Event seen{event->type(), iface ? iface->role() : QAccessible::NoRole,
               iface ? iface->text(QAccessible::Name) : QString(), QString()};
    if (event->type() == QAccessible::ValueChanged)
        seen.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    listening->m_received.append(seen);
}

// No value means nothing is spoken; an empty string still counts as speech, as for a notification
// without a name.
std::optional<QString> AccessibilityEvents::spokenText(const Event& event)
{
#ifdef Q_OS_WIN
    if (event.type == QAccessible::ValueChanged && !event.value.isEmpty())
        return event.value;
#else
    if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
        return event.name;
#endif
    return std::nullopt;
}

QStringList AccessibilityEvents::spoken() const
{
    QStringList said;
    for (const Event& event : m_received)
        if (const auto text = spokenText(event))
            said << *text;
    return said;
}

QStringList AccessibilityEvents::timeline() const
{
    QStringList lines;
    for (const Event& event : m_received) {
        if (event.type == QAccessible::Focus)
            lines << QStringLiteral("focus ") + event.name;
        else if (const auto text = spokenText(event))
            lines << QStringLiteral("say ") + *text;
    }
    return lines;
}

bool AccessibilityEvents::caretMovedBeforeFocus(const QString& field) const
{
    for (const Event& event : m_received) {
        // The first focus or caret event of the field decides: caret then focus gives true, focus
        // then caret gives false, and neither gives false.
        if (event.name != field || event.role != QAccessible::EditableText)
            continue;
        if (event.type == QAccessible::Focus)
            return false;
        if (event.type == QAccessible::TextCaretMoved)
            return true;
    }
    return false;
}
