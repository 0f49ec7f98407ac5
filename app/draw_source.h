// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

// Every random choice of the game is a draw: a whole number uniformly
// distributed over [0, bound) and independent of all earlier draws. The source
// can be replaced so that tests can script the draws.
class DrawSource
{
public:
    virtual ~DrawSource() = default;
    virtual std::int64_t draw(std::int64_t bound) = 0;
};

// A draw from the installed source; bound must be at least 1.
std::int64_t draw(std::int64_t bound);

// Installs a source for all later draws and returns the one it replaces.
// nullptr puts back the platform source. The caller keeps ownership.
DrawSource* setDrawSource(DrawSource* source);
