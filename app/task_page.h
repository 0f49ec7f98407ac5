#pragma once

#include "TaskManager.h"

// The one board of the run, dealt the first time anything asks for it.
TaskManager& taskManager();
