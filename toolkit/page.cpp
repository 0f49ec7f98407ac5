// SPDX-License-Identifier: MIT

#include "toolkit/page.h"

namespace toolkit {

namespace {

// Lives no longer than its page: both belong to the same entry of the stack.
class BuildingPageState final : public PageState
{
public:
    explicit BuildingPageState(const StatelessPage& page) : page(page) {}
    QWidget* build(const BuildContext& context) override { return page.build(context); }

private:
    const StatelessPage& page;
};

} // namespace

std::unique_ptr<PageState> StatelessPage::createState() const
{
    return std::make_unique<BuildingPageState>(*this);
}

} // namespace toolkit
