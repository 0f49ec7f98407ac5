// SPDX-License-Identifier: MIT

#pragma once

#include "app/TaskManager.h"
#include "toolkit/page.h"

// The one board of the run, dealt the first time anything asks for it.
TaskManager& taskManager();

// The five tasks of the board, to complete or swap.
class TaskPage : public toolkit::StatelessPage
{
public:
    QWidget* build(const toolkit::BuildContext& context) const override;
};
