// SPDX-License-Identifier: MIT

#include "app/questions_page.h"

#include "toolkit/accessibility.h"
#include "toolkit/app_bar.h"
#include "toolkit/asset_picture.h"
#include "toolkit/rounded_face.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"
#include "toolkit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The text column, on a dark veil so the white text reads on any part of
// the background.
class TextColumn : public QWidget
{
public:
    TextColumn()
    {
        column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(0);
    }

    // Adds a centred, wrapping label below what the column already holds. `margin` is kept free on
    // all four sides of the text and comes on top of the layout's own margins: with 10, an answer
    // starts 16 + 10 = 26 pixels from the column's side edges.
    void addText(const QString& text, int pixelSize, int margin = 0)
    {
        QLabel* label =
            toolkit::makeText(text, toolkit::TextStyle().size(pixelSize).bold().coloured(
                                        toolkit::Theme::current().onScrim));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setMargin(margin);
        column->addWidget(label);
    }

    // The page's build uses this directly to put in the logo, since addText makes labels only.
    QVBoxLayout* column;

protected:
    // Qt paints a parent before its children, so this face lies behind the logo and the labels.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const toolkit::Theme& theme = toolkit::Theme::current();
        toolkit::paintRoundedFace(painter, QRectF(rect()), 18, theme.scrim, theme.edge);
    }
};

} // namespace

// Holds no fields: the texts are fixed, and each build makes the whole page anew.
class QuestionsPageState final : public toolkit::PageState
{
public:
    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* page = new toolkit::Scaffold;
        auto* bar = new toolkit::AppBar(context, QStringLiteral("Quillabee - FAQs"));
        bar->setTitleBold(true);
        page->setAppBar(bar);
        // Takes the title from the bar, so the announced and the shown title can't drift apart.
        toolkit::setPageAnnouncement(page, bar->title(),
                                     QStringLiteral("How the game works, and who makes it."));
        page->setBackground(QStringLiteral("assets/images/Background.png"));

        auto* body = new QWidget;
        auto* outer = new QVBoxLayout(body);
        outer->setContentsMargins(16, 16, 16, 16);
        // Made without a parent; adding it to the outer layout below hands it to `body`, which
        // then deletes it.
        auto* texts = new TextColumn;
        auto* logo = new toolkit::AssetPicture(QStringLiteral("assets/images/logo.png"),
                                               toolkit::AssetPicture::Scaling::Fit);
        logo->setFixedSize(150, 150);
        logo->setAccessibleName(QStringLiteral("Quillabee"));
        texts->column->addWidget(logo, 0, Qt::AlignHCenter);
        // The line end at the end of the text leaves an empty line below it, as the column's
        // spacing is 0.
        texts->addText(QStringLiteral("FAQs\n"), 28);
        texts->addText(QStringLiteral("How does this app work?\n"), 18);
        texts->addText(
            QStringLiteral(
                "This app works by allowing you to complete selfcare tasks that allow you to "
                "keep your 'pet' happy. With these points ,you also have the ability to buy "
                "costume items for your pet that allow you to customize the way your pet looks "
                "to your  heart's content. Enjoy! \n\n"),
            13, 10);
        texts->addText(QStringLiteral("Who are we?\n"), 18);
        texts->addText(QStringLiteral("We are the Quillabee team, the small group of developers "
                                      "who make this game.\n\n"),
                       13, 10);
        texts->addText(QStringLiteral("Quillabee, a self-care game by the Quillabee team\n"), 18);
        outer->addWidget(texts);
        // Takes the height left over, so the column stays at the top and its veil ends below the
        // last text.
        outer->addStretch(1);
        page->setBody(body, toolkit::FitArea::Overflow::Scroll);
        return page;
    }
};

// The header declares this instantiation extern, so one source file has to provide it, after the
// state class is complete; without it, users of the page would not link.
template class toolkit::StatefulPage<QuestionsPageState>;
