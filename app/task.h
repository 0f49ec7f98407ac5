// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <cstdint>

// One task of the board. A task is never changed once made: a slot of the
// board changes by receiving a new task.
class Task
{
public:
    Task() = default;
    Task(std::int64_t slot, std::int64_t coins, QString name);

    QString getTaskName() const { return taskName; }
    std::int64_t getReward() const { return reward; }

    // The two-line card text, e.g. "Go for a walk \nCoins: 14".
    QString toString() const;

    // Slot number 0..4, or -1 for the empty task.
    const std::int64_t taskID = -1;
    const std::int64_t reward = 0;
    const QString taskName;
};
