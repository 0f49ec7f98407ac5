// SPDX-License-Identifier: MIT

#include "toolkit/page_stack.h"

#include <QVBoxLayout>

#include <utility>

namespace toolkit {

PageStack::PageStack(std::unique_ptr<Page> home, QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    push(std::move(home));
}

PageStack::~PageStack()
{
    // The view goes first: while it lives it may still write into its state.
    delete std::exchange(m_view, nullptr);
    while (!m_entries.empty()) {
        m_entries.back().state->dispose();
        m_entries.pop_back();
    }
}

void PageStack::push(std::unique_ptr<Page> page)
{
    Entry entry{std::move(page), nullptr};
    entry.state = entry.page->createState();
    entry.state->initState();
    m_entries.push_back(std::move(entry));
    showTop();
}

void PageStack::pop()
{
    if (m_entries.size() < 2)
        return;
    // Kept until its view is hidden, since the view writes into its state.
    const Entry popped = std::move(m_entries.back());
    m_entries.pop_back();
    popped.state->dispose();
    showTop();
}

void PageStack::rebuildTop()
{
    showTop();
}

void PageStack::showTop()
{
    const Entry& top = m_entries.back();
    const BuildContext context(*this, m_entries.size() - 1);
    QWidget* next = top.state->build(context);

    QWidget* covered = m_view;
    m_view = next;
    m_layout->addWidget(m_view);
    if (covered) {
        // The covered view may be the sender of the click that got us here,
        // so it goes once control is back in the event loop.
        covered->hide();
        m_layout->removeWidget(covered);
        covered->deleteLater();
    }
    m_view->show();
    // Keyboard users carry on in the new page: in the field its build chose,
    // or at its start.
    if (QWidget* chosen = m_view->focusWidget())
        chosen->setFocus(Qt::OtherFocusReason);
    else
        m_view->setFocus(Qt::OtherFocusReason);
}

} // namespace toolkit
