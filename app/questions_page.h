// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"

// Frequently asked questions about the game.
class QuestionsPageState;
class QuestionsPage final : public toolkit::StatefulPage<QuestionsPageState>
{};
extern template class toolkit::StatefulPage<QuestionsPageState>;
