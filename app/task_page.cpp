// SPDX-License-Identifier: MIT

#include "app/task_page.h"

#include "app/animal_page.h"
#include "app/game_rules.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Shows the tasks of one shared board as a column of cards, each with a button to complete its
// task and one to swap it. A tap acts on the game first and then opens a new TaskPage. That order
// matters: build reads the slots again, and this is how a changed task reaches the screen, since a
// card's text is set once and not updated in place.
TaskManager& taskManager()
{
    static TaskManager board;
    return board;
}

namespace {

// Card i of the board, with its two buttons.
toolkit::Card* taskCard(const toolkit::BuildContext& context, std::size_t slot)
{
    // Read only while the card is built. The tap handlers keep the slot number instead, so they
    // act on whatever task the slot holds at the time of the tap.
    const Task& task = *taskManager().getTaskList()[slot];
    auto* card = new toolkit::Card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 8, 6);
    column->setSpacing(4);
    QLabel* title = toolkit::makeText(task.toString(), toolkit::TextStyle().size(16));
    column->addWidget(title);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* complete = new toolkit::Button(QStringLiteral("Complete"), toolkit::Button::Style::Text);
    auto* refresh = new toolkit::Button(QStringLiteral("Refresh"), toolkit::Button::Style::Text);
    // Five cards have the same two buttons; the task tells them apart.
    complete->setAccessibleName(QStringLiteral("Complete: ") + task.getTaskName());
    refresh->setAccessibleName(QStringLiteral("Refresh: ") + task.getTaskName());
    buttons->addWidget(complete);
    buttons->addWidget(refresh);
    column->addLayout(buttons);

    const auto i = static_cast<std::int64_t>(slot);
    // With the card as context object the connection ends when the card is destroyed. The handler
    // holds its own copy of context, as the tap comes long after this function has returned.
    QObject::connect(complete, &toolkit::Button::clicked, card, [context, slot] {
        completeTask(slot);
        toolkit::openPage<TaskPage>(context);
    });
    QObject::connect(refresh, &toolkit::Button::clicked, card, [context, i] {
        taskManager().refreshTask(i);
        toolkit::openPage<TaskPage>(context);
    });
    return card;
}

} // namespace

QWidget* TaskPage::build(const toolkit::BuildContext& context) const
{
    auto* page = new toolkit::Scaffold;
    page->setAppBar(appBarReturningToPet(context, QStringLiteral("Quilla Bee")));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    for (std::size_t slot = 0; slot < TaskManager::slotCount; ++slot)
        column->addWidget(taskCard(context, slot));
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch(1);
    page->setBody(body);
    return page;
}
