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
    BuildContext(PageStack& stack, std::size_t depth) : stack(&stack), pageDepth(depth) {}

    PageStack& pageStack() const { return *stack; }
    // 0 for the page at the bottom of the stack.
    std::size_t depth() const { return pageDepth; }
    bool hasPageBelow() const { return pageDepth > 0; }

private:
    PageStack* stack;
    std::size_t pageDepth;
};

} // namespace toolkit
