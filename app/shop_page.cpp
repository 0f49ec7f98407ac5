// SPDX-License-Identifier: MIT

#include "app/shop_page.h"

#include "app/animal_page.h"
#include "app/game_rules.h"
#include "toolkit/accessibility.h"
#include "toolkit/app_bar.h"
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

// The screen shows the same caption whatever the state; a listener is told
// the price and what a tap would do.
QString itemState(const ShopItem& item)
{
    const QString price = QStringLiteral("%1 coins, ").arg(item.price);
    if (isWorn(item))
        return price + QStringLiteral("worn");
    if (isOwned(item))
        return price + QStringLiteral("owned");
    const std::int64_t missing = item.price - data().getCoinTotal();
    if (missing > 0)
        return price + QStringLiteral("needs %1 more coins").arg(missing);
    return price + QStringLiteral("can be bought");
}

// The item's whole band, 160 high across the page, is its tap area.
toolkit::TapArea* itemBand(const toolkit::BuildContext& context, const ShopItem& item)
{
    auto* band = new toolkit::TapArea(item.caption.toString());
    band->setAccessibleDescription(itemState(item));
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
        if (tapShopItem(item) != ShopTap::Refused)
            toolkit::openPage<ShopPage>(context);
    });
    return band;
}

} // namespace

class ShopPageState final : public toolkit::PageState
{
public:
    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* page = new toolkit::Scaffold;
        toolkit::AppBar* appBar = appBarReturningToPet(context, QStringLiteral("Quilla Bee"));
        page->setAppBar(appBar);
        const QString coinLine = QStringLiteral("Coins: ") + QString::number(data().getCoinTotal());
        const QString note = QStringLiteral("Only one item can be equipped to pet at a time");
        toolkit::setPageAnnouncement(page, appBar->title(),
                                     QStringLiteral("Shop. %1. %2.").arg(coinLine, note));

        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(10);
        QLabel* coins = toolkit::makeText(coinLine, toolkit::TextStyle().size(16));
        coins->setContentsMargins(0, 0, 16, 0);
        column->addWidget(coins, 0, Qt::AlignRight);
        column->addSpacing(10);
        column->addWidget(
            toolkit::makeText(note, toolkit::TextStyle().size(10).bold().underlined()), 0,
            Qt::AlignHCenter);
        for (const ShopItem& item : shopItems) {
            column->addSpacing(10);
            column->addWidget(
                toolkit::makeText(item.caption.toString(), toolkit::TextStyle().bold()), 0,
                Qt::AlignHCenter);
            column->addWidget(itemBand(context, item));
        }
        column->addStretch(1);
        page->setBody(body);
        return page;
    }
};

template class toolkit::StatefulPage<ShopPageState>;
