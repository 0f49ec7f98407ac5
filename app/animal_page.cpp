#include "animal_page.h"

#include <array>
#include <optional>

namespace {

enum Mood { Sad, Neutral, Happy };

std::optional<Mood> moodOf(std::int64_t happiness)
{
    if (happiness < 34)
        return Sad;
    if (happiness < 67)
        return Neutral;
    if (happiness < 101)
        return Happy;
    return std::nullopt;
}

enum Costume { Nothing, TopHat, Shoes, BirthdayHat };

// The top hat wins over the shoes, and the shoes over the birthday hat.
Costume wornCostume()
{
    if (AnimalImage::topHatEquipped)
        return TopHat;
    if (AnimalImage::shoesEquipped)
        return Shoes;
    if (AnimalImage::bdayHatEquipped)
        return BirthdayHat;
    return Nothing;
}

constexpr std::array<std::array<const char*, 3>, 4> foxPictures{{
    {"assets/fox-images/sad-fox.png", "assets/fox-images/neutral-fox.png",
     "assets/fox-images/happy-fox.png"},
    {"assets/fox-images/sad-fox-tophat.png", "assets/fox-images/neutral-fox-tophat.png",
     "assets/fox-images/happy-fox-tophat.png"},
    {"assets/fox-images/sad-fox-shoes.png", "assets/fox-images/neutral-fox-shoes.png",
     "assets/fox-images/happy-fox-shoes.png"},
    {"assets/fox-images/sad-fox-birth-hat.png", "assets/fox-images/neutral-fox-birth-hat.png",
     "assets/fox-images/happy-fox-birth-hat.png"},
}};

constexpr std::array<const char*, 3> moodTexts{
    "Roduraz is a sad fox right now. Maybe do some tasks to make him happier?",
    "Roduraz is a neutral fox, but he still is not happy.",
    "Roduraz is a happy fox! Great job!",
};

} // namespace

void Data::updateHappy()
{
    const std::int64_t h = happiness - 2;
    happiness = h >= 100 ? 100 : h;
}

void AnimalImage::refreshImage()
{
    if (const auto mood = moodOf(Data::happiness))
        imagePath = QLatin1StringView(foxPictures[wornCostume()][*mood]);
}

void AnimalImage::petDescription()
{
    if (const auto mood = moodOf(Data::happiness))
        description = QLatin1StringView(moodTexts[*mood]);
}

Data& data()
{
    static Data instance;
    return instance;
}

AnimalImage& animalImage()
{
    static AnimalImage instance;
    return instance;
}
