// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Makes a new account and goes on to the pet.
class SignupPage : public toolkit::Page
{
public:
    std::unique_ptr<toolkit::PageState> createState() const override;
};
