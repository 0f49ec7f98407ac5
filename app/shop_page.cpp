// SPDX-License-Identifier: MIT

#include "app/shop_page.h"

#include "app/animal_page.h"
#include "app/game_rules.h"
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

// The item's whole band, 160 high across the page, is its tap area.
toolkit::TapArea* itemBand(const toolkit::BuildContext& context, const ShopItem& item)
{
    // The caption names the tap area, as the band itself holds just a picture and no text.
    auto* band = new toolkit::TapArea(item.caption.toString());
    band->setFixedHeight(160);
    band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    auto* picture =
        new toolkit::AssetPicture(item.picture.toString(), toolkit::AssetPicture::Scaling::Fit);
    picture->setFixedSize(160, 160);
    row->addWidget(picture, 0, Qt::AlignCenter);
    // A refused tap opens nothing: the player sees the same page and coins.
    QObject::connect(band, &toolkit::TapArea::clicked, band, [context, &item] {
        // Worn and Bought both open a new shop page on top, whose build reads the coin total after
        // the purchase. The label on this page isn't updated here. The lambda keeps a reference to
        // the item, so the item must outlive the band.
        if (tapShopItem(item) != ShopTap::Refused)
            toolkit::openPage<ShopPage>(context);
    });
    return band;
}

} // namespace

// Shows the coin total and one captioned band for each entry of shopItems, in table order. The
// numbers are read once, during build; the taps are handled by itemBand, which leaves the rules of
// buying and wearing to tapShopItem.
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
        // The column has no margins, so that the bands reach both edges of the page; the label
        // therefore brings its own 16 pixels on the right.
        coins->setContentsMargins(0, 0, 16, 0);
        column->addWidget(coins, 0, Qt::AlignRight);
        column->addSpacing(10);
        column->addWidget(
            toolkit::makeText(QStringLiteral("Only one item can be equipped to pet at a time"),
                              toolkit::TextStyle().size(10).bold().underlined()),
            0, Qt::AlignHCenter);
        // Must iterate by reference: itemBand keeps the address of the item for later taps. The
        // table has static storage, so that address stays valid, whereas a copy made for the loop
        // would be gone by the first tap.
        for (const ShopItem& item : shopItems) {
            column->addSpacing(10);
            column->addWidget(
                toolkit::makeText(item.caption.toString(), toolkit::TextStyle().bold()), 0,
                Qt::AlignHCenter);
            column->addWidget(itemBand(context, item));
        }
        // Collects the spare height below the last band, so the items stay together at the top.
        column->addStretch(1);
        page->setBody(body);
        return page;
    }
};

// The one instantiation behind the extern declaration in the header; ShopPageState is complete
// only in this source.
template class toolkit::StatefulPage<ShopPageState>;
