// SPDX-License-Identifier: MIT

#include "app/TaskManager.h"

#include "app/draw_source.h"
#include "app/task_page.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Deals tasks into the board's slots, each a random reward paired with a random text. One loop
// fills the empty slots and takes the text source as a parameter: a plain draw, or a draw repeated
// until no slot holds the text. The second source reads the board through taskManager() rather
// than through this object, so the shared board must exist before it runs.
QString drawText()
{
    return taskSuggestions[static_cast<std::size_t>(draw(taskSuggestions.size()))].toString();
}

} // namespace

TaskManager::TaskManager()
{
    taskList.fill(std::make_shared<const Task>());
    addTask();
    // addTask() has given every slot an ID of 0..4, so this finds none empty and never reaches
    // taskManager() during construction.
    removeDuplicates();
}

template <typename TextSource> void TaskManager::fillEmptySlots(TextSource nextText)
{
    for (std::size_t i = 0; i < taskList.size(); ++i) {
        if (taskList[i]->taskID != -1)
            continue;
        // The reward is drawn before the text.
        const std::int64_t reward = generateReward();
        taskList[i] =
            std::make_shared<const Task>(static_cast<std::int64_t>(i), reward, nextText());
    }
}

void TaskManager::addTask()
{
    fillEmptySlots(drawText);
}

void TaskManager::removeDuplicates()
{
    fillEmptySlots(generateTaskNoDupes);
}

void TaskManager::refreshTask(std::int64_t i)
{
    const std::int64_t reward = generateReward();
    QString text = generateTaskNoDupes();
    if (i < 0 || i >= static_cast<std::int64_t>(taskList.size()))
        throw std::out_of_range("task slot " + std::to_string(i) + " is not 0..4");
    taskList[static_cast<std::size_t>(i)] =
        std::make_shared<const Task>(i, reward, std::move(text));
}

std::int64_t TaskManager::generateReward()
{
    return 10 + draw(10);
}

QString TaskManager::generateTaskNoDupes()
{
    const TaskList& board = taskManager().getTaskList();
    // Ends because ten texts face five slots, so at least five texts are free.
    for (;;) {
        QString text = drawText();
        const bool onBoard = std::any_of(board.begin(), board.end(),
                                         [&](const auto& task) { return task->taskName == text; });
        if (!onBoard)
            return text;
    }
}
