#pragma once

#include "page.h"

// Frequently asked questions about the game.
class QuestionsPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const override;
};
