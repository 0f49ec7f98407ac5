// SPDX-License-Identifier: MIT

#include "tests/support/widget_queries.h"

#include "toolkit/tap_area.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

// Empties the event queue for a test, then finds widgets by what they tell the user: accessible
// name, or a label's exact text. Searches cover the whole tree under the root and stop at the
// first match, except the one that gathers every non-empty text.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

toolkit::TapArea* findControl(const QWidget* root, const QString& name)
{
    // isVisibleTo ignores whether the root itself is on screen, so this also works on a view not
    // yet shown.
    for (auto* area : root->findChildren<toolkit::TapArea*>())
        if (area->accessibleName() == name && area->isVisibleTo(root))
            return area;
    return nullptr;
}

QLineEdit* findField(const QWidget* root, const QString& label)
{
    // Visibility plays no part here: a hidden field is found too.
    for (auto* edit : root->findChildren<QLineEdit*>())
        if (edit->accessibleName() == label)
            return edit;
    return nullptr;
}

bool showsText(const QWidget* root, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    return false;
}

QStringList shownTexts(const QWidget* root)
{
    QStringList shown;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            shown << label->text();
    }
    return shown;
}
