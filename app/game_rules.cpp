// SPDX-License-Identifier: MIT

#include "app/game_rules.h"

#include "app/animal_page.h"
#include "app/task_page.h"

#include <algorithm>

namespace {

// The model's two flags of an item.
struct ItemFlags
{
    bool& bought;
    bool& worn;
};

// Returns references to the static flags themselves, so assigning to a member of the result
// changes the model directly.
ItemFlags flagsOf(ShopItem::Id id)
{
    switch (id) {
    case ShopItem::Id::TopHat:
        return {AnimalImage::topHatPurchased, AnimalImage::topHatEquipped};
    case ShopItem::Id::Shoes:
        return {AnimalImage::shoesPurchased, AnimalImage::shoesEquipped};
    case ShopItem::Id::BirthdayHat:
        return {AnimalImage::bdayHatPurchased, AnimalImage::bdayHatEquipped};
    }
    // Each Id returns above. A new one needs its own case, because reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

// Writes all three worn flags, so exactly one ends up true. A costume missing from this list would
// stay on beside the chosen one.
void wearOnly(ShopItem::Id id)
{
    for (const ShopItem::Id each :
         {ShopItem::Id::TopHat, ShopItem::Id::BirthdayHat, ShopItem::Id::Shoes})
        flagsOf(each).worn = each == id;
}

} // namespace

std::int64_t completeTask(std::size_t slot)
{
    // at() throws before anything is paid.
    const std::int64_t reward = taskManager().getTaskList().at(slot)->getReward();
    data().setCoinTotal(data().getCoinTotal() + reward);
    // Happiness stops at 100 while the coins take the full reward: at 95, a reward of 10 gives
    // 100, not 105.
    data().setHappiness(std::min<std::int64_t>(data().getHappiness() + reward, 100));
    // Comes after the payment; the reward was copied out above, so the new task can't change what
    // is paid or returned.
    taskManager().refreshTask(static_cast<std::int64_t>(slot));
    return reward;
}

bool isOwned(const ShopItem& item)
{
    return flagsOf(item.id).bought;
}

bool isWorn(const ShopItem& item)
{
    return flagsOf(item.id).worn;
}

ShopTap tapShopItem(const ShopItem& item)
{
    // Ownership is checked before the coins, so an item already bought can be worn again at no
    // charge, even with 0 coins.
    if (isOwned(item)) {
        wearOnly(item.id);
        return ShopTap::Worn;
    }
    // Having exactly the price is enough: 150 coins buy the top hat and leave 0, while 149 are
    // refused before anything is changed.
    if (data().getCoinTotal() < item.price)
        return ShopTap::Refused;
    data().setCoinTotal(data().getCoinTotal() - item.price);
    wearOnly(item.id);
    flagsOf(item.id).bought = true;
    return ShopTap::Bought;
}
