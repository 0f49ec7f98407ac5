// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/app_root.h"

// The root of the game: its title, its look, its one locale and its first
// page.
class MyApp : public toolkit::AppRoot
{
public:
    toolkit::RootSettings build() const override;
};
