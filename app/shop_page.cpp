// SPDX-License-Identifier: MIT

#include "app/shop_page.h"

#include "app/animal_page.h"
#include "toolkit/asset_picture.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/tap_area.h"
#include "toolkit/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

struct ShopItem
{
    const char* caption;
    const char* picture;
    std::int64_t price;
    bool (AnimalImage::*isBought)() const;
    bool* bought;
    bool* worn;
};

const std::array<ShopItem, 3> items{{
    {"Top Hat - Cost: 150pts", "assets/Items/tophat.png", 150, &AnimalImage::getTopHatPurchased,
     &AnimalImage::topHatPurchased, &AnimalImage::topHatEquipped},
    {"Shoes - Cost: 500pts", "assets/Items/Shoes.png", 500, &AnimalImage::getShoesPurchased,
     &AnimalImage::shoesPurchased, &AnimalImage::shoesEquipped},
    {"Birthday Hat - Cost: 1000pts", "assets/Items/birthday-hat.png", 1000,
     &AnimalImage::getBdayHatPurchased, &AnimalImage::bdayHatPurchased,
     &AnimalImage::bdayHatEquipped},
}};

// Exactly one item is worn after a successful tap: the tapped one.
void wear(const bool* worn)
{
    AnimalImage::topHatEquipped = worn == &AnimalImage::topHatEquipped;
    AnimalImage::bdayHatEquipped = worn == &AnimalImage::bdayHatEquipped;
    AnimalImage::shoesEquipped = worn == &AnimalImage::shoesEquipped;
}

// Wears an owned item, or buys and wears one the coins pay for, and then
// shows the shop again. Too few coins: nothing at all happens.
void tapItem(const toolkit::BuildContext& context, const ShopItem& item)
{
    if ((animalImage().*item.isBought)()) {
        wear(item.worn);
        toolkit::openPage<ShopPage>(context);
        return;
    }
    if (data().getCoinTotal() >= item.price) {
        data().setCoinTotal(data().getCoinTotal() - item.price);
        wear(item.worn);
        *item.bought = true;
        toolkit::openPage<ShopPage>(context);
    }
}

// The item's whole band, 160 high across the page, is its tap area.
toolkit::TapArea* itemBand(const toolkit::BuildContext& context, const ShopItem& item)
{
    const QString caption = QString::fromLatin1(item.caption);
    auto* band = new toolkit::TapArea(caption);
    band->setFixedHeight(160);
    band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    auto* picture = new toolkit::AssetPicture(QString::fromLatin1(item.picture),
                                              toolkit::AssetPicture::Scaling::Fit);
    picture->setFixedSize(160, 160);
    row->addWidget(picture, 0, Qt::AlignCenter);
    QObject::connect(band, &toolkit::TapArea::clicked, band,
                     [context, &item] { tapItem(context, item); });
    return band;
}

class ShopPageState final : public toolkit::PageState
{
public:
    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* page = new toolkit::Scaffold;
        page->setAppBar(appBarReturningToPet(context, QStringLiteral("Quilla Bee")));

        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(10);
        QLabel* coins =
            toolkit::makeText(QStringLiteral("Coins: ") + QString::number(data().getCoinTotal()),
                              toolkit::TextStyle().size(16));
        coins->setContentsMargins(0, 0, 16, 0);
        column->addWidget(coins, 0, Qt::AlignRight);
        column->addSpacing(10);
        column->addWidget(
            toolkit::makeText(QStringLiteral("Only one item can be equipped to pet at a time"),
                              toolkit::TextStyle().size(10).bold().underlined()),
            0, Qt::AlignHCenter);
        for (std::size_t i = 0; i < items.size(); ++i) {
            column->addSpacing(10);
            column->addWidget(toolkit::makeText(QString::fromLatin1(items[i].caption),
                                                toolkit::TextStyle().bold()),
                              0, Qt::AlignHCenter);
            column->addWidget(itemBand(context, items[i]));
        }
        column->addStretch(1);
        page->setBody(body);
        return page;
    }
};

} // namespace

std::unique_ptr<toolkit::PageState> ShopPage::createState() const
{
    return std::make_unique<ShopPageState>();
}
