// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

namespace toolkit {

class PageStack;

// Where a page is being built: its stack and its place on it. Small enough to
// copy into every handler a build binds.
class BuildContext
{
public:
    BuildContext(PageStack& stack, std::size_t depth) : m_stack(&stack), m_pageDepth(depth) {}

    PageStack& pageStack() const { return *m_stack; }
    // 0 for the page at the bottom of the stack.
    std::size_t depth() const { return m_pageDepth; }
    bool hasPageBelow() const { return m_pageDepth > 0; }

private:
    PageStack* m_stack;
    std::size_t m_pageDepth;
};

} // namespace toolkit
