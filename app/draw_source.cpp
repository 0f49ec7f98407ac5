// SPDX-License-Identifier: MIT

#include "app/draw_source.h"

#include <random>

namespace {

// A fresh generator, seeded from the platform's entropy, for each draw: no
// generator state carries over from one draw to the next.
class PlatformDrawSource final : public DrawSource
{
public:
    std::int64_t draw(std::int64_t bound) override
    {
        std::random_device seedSource;
        std::seed_seq seeds{seedSource(), seedSource()};
        std::mt19937_64 generator(seeds);
        return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(generator);
    }
};

PlatformDrawSource platformSource;
DrawSource* currentSource = &platformSource;

} // namespace

std::int64_t draw(std::int64_t bound)
{
    return currentSource->draw(bound);
}

DrawSource* setDrawSource(DrawSource* source)
{
    DrawSource* previous = currentSource;
    currentSource = source ? source : &platformSource;
    return previous;
}
