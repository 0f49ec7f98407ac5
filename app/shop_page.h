// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Where coins buy costumes for the fox.
class ShopPage : public toolkit::Page
{
public:
    std::unique_ptr<toolkit::PageState> createState() const override;
};
