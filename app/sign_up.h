#pragma once

#include "page.h"

// Makes a new account and goes on to the pet.
class SignupPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const override;
};
