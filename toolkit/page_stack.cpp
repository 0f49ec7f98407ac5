// SPDX-License-Identifier: MIT

#include "toolkit/page_stack.h"

#include <QVBoxLayout>

#include <utility>

namespace toolkit {

PageStack::PageStack(std::unique_ptr<Page> home, QWidget* parent)
    : QWidget(parent), layout(new QVBoxLayout(this))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    push(std::move(home));
}

PageStack::~PageStack()
{
    // The view goes first: while it lives it may still write into its state.
    delete std::exchange(view, nullptr);
    while (!entries.empty()) {
        entries.back().state->dispose();
        entries.pop_back();
    }
}

void PageStack::push(std::unique_ptr<Page> page)
{
    Entry entry{std::move(page), nullptr};
    entry.state = entry.page->createState();
    entry.state->initState();
    entries.push_back(std::move(entry));
    showTop();
}

void PageStack::pop()
{
    if (entries.size() < 2)
        return;
    // Kept until its view is hidden, since the view writes into its state.
    const Entry popped = std::move(entries.back());
    entries.pop_back();
    popped.state->dispose();
    showTop();
}

void PageStack::rebuildTop()
{
    showTop();
}

void PageStack::showTop()
{
    const Entry& top = entries.back();
    const BuildContext context(*this, entries.size() - 1);
    QWidget* next = top.state->build(context);

    QWidget* covered = view;
    view = next;
    layout->addWidget(view);
    if (covered) {
        // The covered view may be the sender of the click that got us here,
        // so it goes once control is back in the event loop.
        covered->hide();
        layout->removeWidget(covered);
        covered->deleteLater();
    }
    view->show();
    // Keyboard users carry on in the new page: in the field its build chose,
    // or at its start.
    if (QWidget* chosen = view->focusWidget())
        chosen->setFocus(Qt::OtherFocusReason);
    else
        view->setFocus(Qt::OtherFocusReason);
}

} // namespace toolkit
