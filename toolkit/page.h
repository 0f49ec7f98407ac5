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
// state object or from the model it reads when built. Every page has a state
// object, which builds its views: a kind is either a StatefulPage or a
// StatelessPage, and each makes sure its pages can be built.
class Page
{
public:
    virtual ~Page() = default;

    virtual std::unique_ptr<PageState> createState() const = 0;
};

// A page kind with nothing to keep between builds, which builds its views
// itself. Its state object only hands the builds on to it.
class StatelessPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const final;
    virtual QWidget* build(const BuildContext& context) const = 0;
};

// A page kind whose one job is to make a new State for each page. The state
// class stays in the page's source file; the header only names it:
//     class ShopPageState;
//     class ShopPage final : public toolkit::StatefulPage<ShopPageState> {};
//     extern template class toolkit::StatefulPage<ShopPageState>;
// and the source file, below the state class, makes the one instance:
//     template class toolkit::StatefulPage<ShopPageState>;
template <typename State> class StatefulPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const override;
};

// Outside the class body, so that only the file that knows State compiles it.
template <typename State> std::unique_ptr<PageState> StatefulPage<State>::createState() const
{
    return std::make_unique<State>();
}

} // namespace toolkit
