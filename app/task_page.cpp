#include "task_page.h"

#include "animal_page.h"
#include "app_bar.h"
#include "icon_button.h"
#include "page_stack.h"
#include "scaffold.h"

#include <QWidget>

TaskManager& taskManager()
{
    static TaskManager board;
    return board;
}

QWidget* TaskPage::build(const BuildContext& context) const
{
    auto* page = new Scaffold;
    auto* back = new IconButton(Icon::BackArrow, QStringLiteral("Back"));
    QObject::connect(back, &IconButton::clicked, page,
                     [context] { openPage<AnimalPage>(context); });
    page->setAppBar(new AppBar(context, QStringLiteral("Quilla Bee"), back));
    page->setBody(new QWidget);
    return page;
}
