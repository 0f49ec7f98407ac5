// SPDX-License-Identifier: MIT

#include "app/task.h"

#include <utility>

// Builds one board task and its card text; toString ends in the reward as decimal digits.
Task::Task(std::int64_t taskID, std::int64_t reward, QString taskName)
    : taskID(taskID), reward(reward), taskName(std::move(taskName))
{}

QString Task::toString() const
{
    return taskName + QStringLiteral(" \nCoins: ") + QString::number(reward);
}
