#pragma once

#include "page.h"

// The first page: log in, or go on to sign up.
class LoginPage : public Page
{
public:
    std::unique_ptr<PageState> createState() const override;
};
