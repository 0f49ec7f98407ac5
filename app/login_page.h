// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// The first page: log in, or go on to sign up.
class LoginPageState;
class LoginPage final : public toolkit::StatefulPage<LoginPageState>
{};
extern template class toolkit::StatefulPage<LoginPageState>;
