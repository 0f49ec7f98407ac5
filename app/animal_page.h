// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

#include <QString>

#include <cstdint>

// The pet's numbers. Class-wide: one copy per process, never saved.
class Data
{
public:
    static inline std::int64_t coinTotal = 1600;
    // Never above 100; no lower bound.
    static inline std::int64_t happiness = 30;

    std::int64_t getCoinTotal() const { return coinTotal; }
    void setCoinTotal(std::int64_t value) { coinTotal = value; }
    std::int64_t getHappiness() const { return happiness; }
    void setHappiness(std::int64_t value) { happiness = value; }

    // One decay step: happiness falls by 2, capped at 100.
    void updateHappy();
};

// The fox's looks. Class-wide like Data.
class AnimalImage
{
public:
    static inline bool topHatPurchased = false;
    static inline bool shoesPurchased = false;
    static inline bool bdayHatPurchased = false;
    static inline bool topHatEquipped = false;
    static inline bool shoesEquipped = false;
    static inline bool bdayHatEquipped = false;

    // Derived from happiness and the worn flags; only up to date right after
    // refreshImage() and petDescription().
    static inline QString imagePath = QStringLiteral("assets/fox-images/sad-fox.png");
    static inline QString description;

    bool getTopHatPurchased() const { return topHatPurchased; }
    bool getShoesPurchased() const { return shoesPurchased; }
    bool getBdayHatPurchased() const { return bdayHatPurchased; }
    void setTopHatPurchased(bool value) { topHatPurchased = value; }

    // Chooses the fox picture for the mood and the worn item. Above 100 no
    // mood applies and the picture stays as it was.
    void refreshImage();
    // Chooses the mood text; above 100 it stays as it was.
    void petDescription();
};

// The shared instances, made on first use.
Data& data();
AnimalImage& animalImage();

// The pet screen: the fox, its mood, coins and happiness. Every pet page
// drains happiness by 2 every five minutes for as long as it is on the stack.
class AnimalPageState;
class AnimalPage final : public toolkit::StatefulPage<AnimalPageState>
{};
extern template class toolkit::StatefulPage<AnimalPageState>;

namespace toolkit {
class AppBar;
class BuildContext;
} // namespace toolkit

// The app bar of the task and shop screens: the title, and a back arrow that
// opens a new pet page rather than going back.
toolkit::AppBar* appBarReturningToPet(const toolkit::BuildContext& context, const QString& title);

// One "|" for each started step of 5 happiness points; none at 0 or below.
QString happinessBar(std::int64_t happiness);

// Says in words what the fox picture with the given key shows.
QString foxPictureDescription(const QString& imagePath);
