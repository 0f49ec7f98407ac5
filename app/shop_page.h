// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Where coins buy costumes for the fox.
class ShopPageState;
class ShopPage final : public toolkit::StatefulPage<ShopPageState>
{};
extern template class toolkit::StatefulPage<ShopPageState>;
