// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Makes a new account and goes on to the pet.
class SignupPageState;
class SignupPage final : public toolkit::StatefulPage<SignupPageState>
{};
extern template class toolkit::StatefulPage<SignupPageState>;
