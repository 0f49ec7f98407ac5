// SPDX-License-Identifier: MIT

#pragma once

#include "app/TaskManager.h"
#include "app/animal_page.h"
#include "app/task_page.h"

// The game's model is process-wide, as in the game itself. Every app test
// starts from the values a run starts with, so that a test passes alone, in
// any order, and after any other.
inline void resetModel()
{
    Data::coinTotal = 1600;
    Data::happiness = 30;
    for (bool* flag : {&AnimalImage::topHatPurchased, &AnimalImage::shoesPurchased,
                       &AnimalImage::bdayHatPurchased, &AnimalImage::topHatEquipped,
                       &AnimalImage::shoesEquipped, &AnimalImage::bdayHatEquipped})
        *flag = false;
    AnimalImage::imagePath = QStringLiteral("assets/fox-images/sad-fox.png");
    AnimalImage::description.clear();
}

// Sets what is bought and what is worn, each as letters of the shop's items:
// T(op hat), S(hoes), B(irthday hat).
inline void setCostumes(const QString& owned, const QString& worn)
{
    AnimalImage::topHatPurchased = owned.contains(QLatin1Char('T'));
    AnimalImage::shoesPurchased = owned.contains(QLatin1Char('S'));
    AnimalImage::bdayHatPurchased = owned.contains(QLatin1Char('B'));
    AnimalImage::topHatEquipped = worn.contains(QLatin1Char('T'));
    AnimalImage::shoesEquipped = worn.contains(QLatin1Char('S'));
    AnimalImage::bdayHatEquipped = worn.contains(QLatin1Char('B'));
}

// Deals the shared board anew with the draw source installed now. The first
// deal of a run cannot be repeated here; tst_first_deal has it.
inline void dealFreshBoard()
{
    taskManager() = TaskManager();
}
