// SPDX-License-Identifier: MIT

#pragma once

#include "app/task.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>

inline constexpr std::array<QStringView, 10> taskSuggestions{
    u"Clean your room",
    u"Exercise for 30 minutes",
    u"Drink 2 Glasses of water",
    u"Get something done you've been putting off",
    u"Go for a walk",
    u"Give someone important a call",
    u"Eat a healthy snack",
    u"Take a shower/bath",
    u"Meditate for 10 minutes",
    u"Take an hour of rest",
};

// The board of five tasks; slot i is card i of the task screen.
class TaskManager
{
public:
    static constexpr std::size_t slotCount = 5;
    using TaskList = std::array<std::shared_ptr<const Task>, slotCount>;

    // Deals a full board. It never reads the shared board, which does not
    // exist until this returns, so the opening board may repeat a text.
    TaskManager();

    const TaskList& getTaskList() const { return taskList; }

    // Fills every empty slot with a random task, without looking at the board.
    void addTask();
    // Fills every empty slot with a random task whose text no slot holds.
    void removeDuplicates();
    // Puts a new task into slot i (0..4) with a text that no slot holds, not
    // even slot i. Throws std::out_of_range for any other i and then leaves
    // the board as it was.
    void refreshTask(std::int64_t i);

    // 10..19, each equally likely.
    static std::int64_t generateReward();
    // A text from taskSuggestions that no slot of the shared board holds.
    static QString generateTaskNoDupes();

    TaskList taskList;

private:
    template <typename TextSource> void fillEmptySlots(TextSource nextText);
};
