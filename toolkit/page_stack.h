// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/build_context.h"
#include "toolkit/page.h"

#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace toolkit {

// The stack of pages in the window. Every page keeps its state object for as
// long as it is on the stack, but only the top page has a view: a covered
// page costs its state and nothing more, and is built anew when revealed.
class PageStack : public QWidget
{
    Q_OBJECT

public:
    explicit PageStack(std::unique_ptr<Page> home, QWidget* parent = nullptr);
    ~PageStack() override;

    void push(std::unique_ptr<Page> page);
    // Discards the top page; the bottom page is never popped.
    void pop();
    // Builds the top page's view afresh, as when it is revealed: after a
    // change to what every build reads, such as the theme.
    void rebuildTop();

    std::size_t depth() const { return m_entries.size(); }
    const Page& topPage() const { return *m_entries.back().page; }
    const Page& pageAt(std::size_t index) const { return *m_entries.at(index).page; }
    PageState* stateAt(std::size_t index) const { return m_entries.at(index).state.get(); }
    QWidget* topView() const { return m_view; }

private:
    struct Entry
    {
        std::unique_ptr<Page> page;
        // After the page, which it may refer to, so that it goes first.
        std::unique_ptr<PageState> state;
    };

    void showTop();

    std::vector<Entry> m_entries;
    QVBoxLayout* m_layout;
    QWidget* m_view = nullptr;
};

// The one way to another screen: a new page of the given kind goes on top.
template <typename Kind> void openPage(const BuildContext& context)
{
    context.pageStack().push(std::make_unique<Kind>());
}

} // namespace toolkit
