// SPDX-License-Identifier: MIT

#include "app/task.h"

#include <utility>

// Fills the const fields once; toString then builds the card text from them.
Task::Task(std::int64_t slot, std::int64_t coins, QString name)
    : taskID(slot), reward(coins), taskName(std::move(name))
{}

QString Task::toString() const
{
    return taskName + QStringLiteral(" \nCoins: ") + QString::number(reward);
}
