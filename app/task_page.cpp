#include "task_page.h"

TaskManager& taskManager()
{
    static TaskManager board;
    return board;
}
