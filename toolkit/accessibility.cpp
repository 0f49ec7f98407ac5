// SPDX-License-Identifier: MIT

#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace toolkit {

namespace {

const char* const statusLineProperty = "toolkitStatusLine";

// Qt's own interface for a label reports static text, which screen readers
// read only when asked; a notification they read when it appears. The role
// stays Notification while the line is empty, so Orca says a bare
// "notification" when a form opens: Orca learns the role when the page
// shows, and a line that turns into a notification only later is never
// spoken at all.
class StatusLineInterface final : public QAccessibleWidget
{
public:
    explicit StatusLineInterface(QLabel* line) : QAccessibleWidget(line, QAccessible::Notification)
    {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return line()->text();
        return QAccessibleWidget::text(kind);
    }

private:
    const QLabel* line() const { return static_cast<const QLabel*>(widget()); }
};

QAccessibleInterface* statusLineFactory(const QString&, QObject* object)
{
    auto* line = qobject_cast<QLabel*>(object);
    if (line && line->property(statusLineProperty).toBool())
        return new StatusLineInterface(line);
    return nullptr;
}

} // namespace

void setPageAnnouncement(QWidget* view, const QString& title, const QString& summary)
{
    view->setAccessibleName(title);
    view->setAccessibleDescription(summary);
}

void makeStatusLine(QLabel* line)
{
    static const bool installed = [] {
        QAccessible::installFactory(statusLineFactory);
        return true;
    }();
    (void)installed;
    // Before anything asks for the line's interface, which Qt then keeps.
    line->setProperty(statusLineProperty, true);
}

void announceStatus(QLabel* line)
{
    if (line->text().isEmpty() || !line->isVisible())
        return;
    // On Linux this is the "showing" state change that Orca answers for a
    // notification by speaking it.
    QAccessibleEvent shown(line, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace toolkit
