// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Frequently asked questions about the game.
class QuestionsPage : public toolkit::Page
{
public:
    std::unique_ptr<toolkit::PageState> createState() const override;
};
