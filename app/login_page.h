// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// The first page: log in, or go on to sign up.
class LoginPage : public toolkit::Page
{
public:
    std::unique_ptr<toolkit::PageState> createState() const override;
};
