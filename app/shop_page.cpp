#include "shop_page.h"

#include "animal_page.h"
#include "app_bar.h"
#include "icon_button.h"
#include "page_stack.h"
#include "scaffold.h"

#include <QWidget>

namespace {

class ShopPageState final : public PageState
{
public:
    QWidget* build(const BuildContext& context) override
    {
        auto* page = new Scaffold;
        auto* back = new IconButton(Icon::BackArrow, QStringLiteral("Back"));
        QObject::connect(back, &IconButton::clicked, page,
                         [context] { openPage<AnimalPage>(context); });
        page->setAppBar(new AppBar(context, QStringLiteral("Quilla Bee"), back));
        page->setBody(new QWidget);
        return page;
    }
};

} // namespace

std::unique_ptr<PageState> ShopPage::createState() const
{
    return std::make_unique<ShopPageState>();
}
