#pragma once

#include "TaskManager.h"
#include "page.h"

// The one board of the run, dealt the first time anything asks for it.
TaskManager& taskManager();

// The five tasks of the board, to complete or swap.
class TaskPage : public Page
{
public:
    QWidget* build(const BuildContext& context) const override;
};
