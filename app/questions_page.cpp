#include "questions_page.h"

#include "app_bar.h"
#include "scaffold.h"

#include <QWidget>

namespace {

class QuestionsPageState final : public PageState
{
public:
    QWidget* build(const BuildContext& context) override
    {
        auto* page = new Scaffold;
        auto* bar = new AppBar(context, QStringLiteral("Quillabee - FAQs"));
        bar->setTitleBold(true);
        page->setAppBar(bar);
        page->setBackground(QStringLiteral("assets/images/Background.png"));
        page->setBody(new QWidget);
        return page;
    }
};

} // namespace

std::unique_ptr<PageState> QuestionsPage::createState() const
{
    return std::make_unique<QuestionsPageState>();
}
