// SPDX-License-Identifier: MIT

#include "toolkit/page.h"

namespace toolkit {

namespace {

// Lives no longer than its page: both belong to the same entry of the stack.
class BuildingPageState final : public PageState
{
public:
    explicit BuildingPageState(const StatelessPage& page) : m_page(page) {}
    QWidget* build(const BuildContext& context) override { return m_page.build(context); }

private:
    const StatelessPage& m_page;
};

} // namespace

std::unique_ptr<PageState> StatelessPage::createState() const
{
    return std::make_unique<BuildingPageState>(*this);
}

} // namespace toolkit
