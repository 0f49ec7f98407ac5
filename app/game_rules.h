// SPDX-License-Identifier: MIT

#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>

// The moves a player makes on the pet's numbers and costumes. The screens call
// these and draw the result; none of them touches a widget.

// Pays the reward of the task in `slot` (0..4) into the coins, without limit,
// and into the happiness, up to 100, then deals a new task into that slot.
// Returns the reward paid. Throws std::out_of_range for any other slot and
// then changes nothing.
std::int64_t completeTask(std::size_t slot);

// One costume of the shop. The table is fixed; prices are whole coins.
struct ShopItem
{
    enum class Id { TopHat, Shoes, BirthdayHat };

    Id id;
    QStringView caption;
    QStringView picture;
    std::int64_t price;
};

inline constexpr std::array<ShopItem, 3> shopItems{{
    {ShopItem::Id::TopHat, u"Top Hat - Cost: 150pts", u"assets/Items/tophat.png", 150},
    {ShopItem::Id::Shoes, u"Shoes - Cost: 500pts", u"assets/Items/Shoes.png", 500},
    {ShopItem::Id::BirthdayHat, u"Birthday Hat - Cost: 1000pts", u"assets/Items/birthday-hat.png",
     1000},
}};

bool isOwned(const ShopItem& item);
bool isWorn(const ShopItem& item);

// What a tap on a shop item did.
enum class ShopTap {
    Worn,    // it was owned already, and the fox now wears it
    Bought,  // the coins paid for it, and the fox now wears it
    Refused, // too few coins: nothing changed
};

// Wears an owned item, or buys and wears one the coins pay for. After Worn
// or Bought exactly one item is worn: this one.
ShopTap tapShopItem(const ShopItem& item);
