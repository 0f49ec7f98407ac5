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
        : m_script(std::move(script)), m_previous(setDrawSource(this))
    {}
    ~ScriptedDraws() override { setDrawSource(m_previous); }
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    std::int64_t draw(std::int64_t bound) override
    {
        if (m_next == m_script.size())
            throw std::logic_error("more draws than scripted");
        bounds.push_back(bound);
        const std::int64_t value = m_script[m_next++];
        if (value < 0 || value >= bound)
            throw std::logic_error("scripted draw outside the bound");
        return value;
    }

    std::size_t used() const { return m_next; }
    std::size_t left() const { return m_script.size() - m_next; }

    // The bound of every draw made so far, in order.
    std::vector<std::int64_t> bounds;

private:
    std::vector<std::int64_t> m_script;
    std::size_t m_next = 0;
    DrawSource* m_previous;
};
