// SPDX-License-Identifier: MIT

#pragma once

#include "app/draw_source.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

// Replaces the game's draws with a fixed script for as long as it lives. A draw
// past the end of the script throws, so that a routine drawing more often than
// expected fails the test instead of looping.
class ScriptedDraws final : public DrawSource
{
public:
    explicit ScriptedDraws(std::vector<std::int64_t> script)
        : script(std::move(script)), previous(setDrawSource(this))
    {}
    ~ScriptedDraws() override { setDrawSource(previous); }
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    std::int64_t draw(std::int64_t bound) override
    {
        if (next == script.size())
            throw std::logic_error("more draws than scripted");
        bounds.push_back(bound);
        const std::int64_t value = script[next++];
        if (value < 0 || value >= bound)
            throw std::logic_error("scripted draw outside the bound");
        return value;
    }

    std::size_t used() const { return next; }
    std::size_t left() const { return script.size() - next; }

    // The bound of every draw made so far, in order.
    std::vector<std::int64_t> bounds;

private:
    std::vector<std::int64_t> script;
    std::size_t next = 0;
    DrawSource* previous;
};
