// SPDX-License-Identifier: MIT

#pragma once

#include <memory>

class QWidget;

namespace toolkit {

class BuildContext;

// The state object of a page: it lives from the push of its page to the pop
// that discards it, also while the page is covered and has no view.
class PageState
{
public:
    virtual ~PageState() = default;

    virtual void initState() {}
    // A fresh view for the present state; the caller owns it. Builds may run
    // many times and change nothing.
    virtual QWidget* build(const BuildContext& context) = 0;
    virtual void dispose() {}
};

// A kind of page. Kinds hold no data: everything a page shows comes from its
// state object or from the model it reads when built.
class Page
{
public:
    virtual ~Page() = default;

    // A page with a state object returns a new one here; a page without one
    // returns null and builds itself.
    virtual std::unique_ptr<PageState> createState() const { return nullptr; }
    virtual QWidget* build(const BuildContext& context) const;
};

} // namespace toolkit
