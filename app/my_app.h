#pragma once

#include "app_root.h"

// The root of the game: its title, its look, its one locale and its first
// page.
class MyApp : public AppRoot
{
public:
    RootSettings build() const override;
};
