#pragma once

#include "page.h"

// Where coins buy costumes for the fox.
class ShopPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const override;
};
