// SPDX-License-Identifier: MIT

#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>

namespace toolkit {

namespace {

const char* const statusLineProperty = "toolkitStatusLine";
const char* const pageNoticeProperty = "toolkitPageNotice";
const char* const announcedPageProperty = "toolkitAnnouncedPage";

// Narrator speaks a notification only when UI Automation raises its
// notification event, and Qt 6.4 raises that for a value change that carries
// a string (showing events it drops). AT-SPI has no such event: Orca answers
// the showing of a notification instead, and would only log a value change
// from an object without a value.
void raiseWindowsNotification(QWidget* source, const QString& text)
{
#ifdef Q_OS_WIN
    QAccessibleValueChangeEvent changed(source, text);
    QAccessible::updateAccessibility(&changed);
#else
    Q_UNUSED(source);
    Q_UNUSED(text);
#endif
}

// Qt's own interface for a label reports static text, which screen readers
// read only when asked; a notification they read when it appears. The role
// is Notification from the start: Orca learns the role when the page shows,
// and never speaks a line that turns into a notification later.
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

// A page's summary is its description, which AT-SPI hands Orca; UI
// Automation hands the description on as FullDescription, which Narrator
// reads only when asked, and speaks the help text instead.
class AnnouncedPageInterface final : public QAccessibleWidget
{
public:
    explicit AnnouncedPageInterface(QWidget* view) : QAccessibleWidget(view) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Help)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(kind);
    }
};

// Nothing on screen: to assistive technology, a notification that names the
// page. It shows once the page has shown, after the field took the focus,
// and not before its window is active: a screen reader hears nothing from a
// program whose window has not opened yet, and the first page shows before
// that. Qt sends the showing event itself, as for every widget that shows.
class PageNotice final : public QWidget
{
public:
    explicit PageNotice(QWidget* view) : QWidget(view)
    {
        setProperty(pageNoticeProperty, true);
        setAccessibleName(view->accessibleName() + QStringLiteral(". ") +
                          view->accessibleDescription());
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(0, 0);
        // Hidden until told, so that it does not show with the page.
        hide();
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A widget gets its show event after its children have shown.
        if (watched == parentWidget() && event->type() == QEvent::Show) {
            if (window()->isActiveWindow())
                appear();
            else
                window()->installEventFilter(this);
        } else if (watched == window() && event->type() == QEvent::WindowActivate) {
            window()->removeEventFilter(this);
            appear();
        }
        return false;
    }

private:
    void appear()
    {
        if (isVisible())
            return;
        show();
        raiseWindowsNotification(this, accessibleName());
    }
};

QAccessibleInterface* interfaceFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(announcedPageProperty).toBool())
        return new AnnouncedPageInterface(static_cast<QWidget*>(object));
    if (object->property(pageNoticeProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    auto* line = qobject_cast<QLabel*>(object);
    if (line && line->property(statusLineProperty).toBool())
        return new StatusLineInterface(line);
    return nullptr;
}

void installInterfaceFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

void setPageAnnouncement(QWidget* view, const QString& title, const QString& summary)
{
    installInterfaceFactory();
    // Before anything asks for the view's interface, which Qt then keeps.
    view->setProperty(announcedPageProperty, true);
    view->setAccessibleName(title);
    view->setAccessibleDescription(summary);
}

void addPageNotice(QWidget* view)
{
    installInterfaceFactory();
    new PageNotice(view);
}

void makeStatusLine(QLabel* line)
{
    installInterfaceFactory();
    // Before anything asks for the line's interface, which Qt then keeps.
    line->setProperty(statusLineProperty, true);
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
}

void setStatusText(QLabel* line, const QString& text, StatusChange change)
{
    line->setText(text);
    if (text.isEmpty()) {
        line->hide();
        return;
    }
    const bool wasHidden = line->isHidden();
    // A line that was hidden sends the showing event itself as it shows.
    line->show();
    if (change != StatusChange::Announced || !line->isVisible())
        return;
    // On Linux this is the "showing" state change that Orca answers for a
    // notification by speaking it.
    if (!wasHidden) {
        QAccessibleEvent shown(line, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    raiseWindowsNotification(line, text);
}

} // namespace toolkit
