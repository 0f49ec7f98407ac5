// SPDX-License-Identifier: MIT

#include "app/animal_page.h"

#include "app/questions_page.h"
#include "app/shop_page.h"
#include "app/task_page.h"
#include "toolkit/accessibility.h"
#include "toolkit/app_bar.h"
#include "toolkit/asset_picture.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/framed_text_box.h"
#include "toolkit/icon_button.h"
#include "toolkit/page_stack.h"
#include "toolkit/periodic_timer.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <optional>

namespace {

// The values 0 to 2 are indexes: they pick the column of foxPictures and the entry of moodTexts
// and moodWords. A change of order here has to be made in those three tables too.
enum Mood { Sad, Neutral, Happy };

// Sorts happiness into three bands: up to 33 is Sad, 34 to 66 Neutral, 67 to 100 Happy. Negative
// values, which the decay can reach, are Sad as well. The tests run upwards, so each needs only
// its upper bound.
std::optional<Mood> moodOf(std::int64_t happiness)
{
    if (happiness < 34)
        return Sad;
    if (happiness < 67)
        return Neutral;
    if (happiness < 101)
        return Happy;
    // From 101 on there is no mood, and callers must check before they use the result as an index.
    return std::nullopt;
}

// Row index into foxPictures and costumeWords, so the order must match theirs.
enum Costume { Nothing, TopHat, Shoes, BirthdayHat };

// The top hat wins over the shoes, and the shoes over the birthday hat.
Costume wornCostume()
{
    if (AnimalImage::topHatEquipped)
        return TopHat;
    if (AnimalImage::shoesEquipped)
        return Shoes;
    if (AnimalImage::bdayHatEquipped)
        return BirthdayHat;
    return Nothing;
}

// One row for each Costume, one column for each Mood: foxPictures[TopHat][Happy] is the happy fox
// with the top hat. foxPictureDescription() searches the same table backwards, so each path should
// stand in it once.
constexpr std::array<std::array<const char*, 3>, 4> foxPictures{{
    {"assets/fox-images/sad-fox.png", "assets/fox-images/neutral-fox.png",
     "assets/fox-images/happy-fox.png"},
    {"assets/fox-images/sad-fox-tophat.png", "assets/fox-images/neutral-fox-tophat.png",
     "assets/fox-images/happy-fox-tophat.png"},
    {"assets/fox-images/sad-fox-shoes.png", "assets/fox-images/neutral-fox-shoes.png",
     "assets/fox-images/happy-fox-shoes.png"},
    {"assets/fox-images/sad-fox-birth-hat.png", "assets/fox-images/neutral-fox-birth-hat.png",
     "assets/fox-images/happy-fox-birth-hat.png"},
}};

// Indexed by Mood, like moodWords below.
constexpr std::array<const char*, 3> moodTexts{
    "Roduraz is a sad fox right now. Maybe do some tasks to make him happier?",
    "Roduraz is a neutral fox, but he still is not happy.",
    "Roduraz is a happy fox! Great job!",
};

constexpr std::array<const char*, 3> moodWords{"sad", "neutral", "happy"};
constexpr std::array<const char*, 4> costumeWords{"nothing", "a top hat", "shoes",
                                                  "a birthday hat"};

constexpr std::chrono::minutes decayPeriod{5};

} // namespace

// Holds one pet page's decay timer and builds its widgets. The numbers and looks live in Data and
// AnimalImage, so they outlast the page.
class AnimalPageState final : public toolkit::PageState
{
public:
    void initState() override
    {
        // The callback captures nothing, so it does not depend on this page object. It changes
        // only the number; the texts and the bar are made from it in build().
        m_decayTimer = toolkit::PeriodicTimer::start(decayPeriod, [] { data().updateHappy(); });
    }

    QWidget* build(const toolkit::BuildContext& context) override
    {
        const QString coins = QString::number(data().getCoinTotal());
        // Both calls must come before imagePath and description are read below. They bring the two
        // up to date with the present happiness and the worn flags.
        animalImage().refreshImage();
        animalImage().petDescription();
        const QString bar = happinessBar(data().getHappiness());

        auto* page = new toolkit::Scaffold;
        auto* appBar = new toolkit::AppBar(context, QStringLiteral("Quillabee"));
        auto* questions = new toolkit::IconButton(toolkit::Icon::Settings, QStringLiteral("FAQs"));
        // With page as the receiver, the connection ends when the page is deleted. The context is
        // captured by copy because the click comes long after build() has returned.
        QObject::connect(questions, &toolkit::IconButton::clicked, page,
                         [context] { toolkit::openPage<QuestionsPage>(context); });
        appBar->addAction(questions);
        page->setAppBar(appBar);

        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(12, 8, 12, 12);
        column->setSpacing(10);

        auto* buttons = new QHBoxLayout;
        auto* tasks = new toolkit::Button(QStringLiteral("Tasks"), toolkit::Button::Style::Text);
        auto* shop = new toolkit::Button(QStringLiteral("Shop"), toolkit::Button::Style::Text);
        QObject::connect(tasks, &toolkit::Button::clicked, page,
                         [context] { toolkit::openPage<TaskPage>(context); });
        QObject::connect(shop, &toolkit::Button::clicked, page,
                         [context] { toolkit::openPage<ShopPage>(context); });
        buttons->addWidget(tasks);
        // The stretch takes the spare width and so pushes the two buttons to opposite ends of the
        // row.
        buttons->addStretch(1);
        buttons->addWidget(shop);
        column->addLayout(buttons);

        auto* fox =
            new toolkit::AssetPicture(AnimalImage::imagePath, toolkit::AssetPicture::Scaling::Fit);
        // A fixed size keeps the layout still when another mood or costume brings another picture.
        fox->setFixedSize(200, 200);
        fox->setAccessibleName(foxPictureDescription(AnimalImage::imagePath));
        column->addWidget(fox, 0, Qt::AlignHCenter);

        auto* boxes = new QHBoxLayout;
        boxes->setSpacing(8);
        boxes->addWidget(new toolkit::FramedTextBox(QStringLiteral("Roduraz")));
        // Stretch 1 gives the spare width to the description, while the name box beside it has
        // none.
        boxes->addWidget(new toolkit::FramedTextBox(AnimalImage::description), 1);
        column->addLayout(boxes);

        column->addWidget(cardWith(QStringLiteral("Coins: ") + coins));
        // A speech engine reads the bar as a row of vertical lines.
        const QString happiness =
            QStringLiteral("Happiness: ") + QString::number(data().getHappiness());
        column->addWidget(cardWith(QStringLiteral("Happiness: ") + bar, happiness));
        column->addStretch(1);
        page->setBody(body);
        // Everything the page shows, in the order it shows it.
        toolkit::setPageAnnouncement(page, appBar->title(),
                                     foxPictureDescription(AnimalImage::imagePath) +
                                         QStringLiteral(". ") + AnimalImage::description +
                                         QStringLiteral(" Coins: ") + coins + QStringLiteral(". ") +
                                         happiness + QStringLiteral("."));
        return page;
    }

    // Ends this page's share of the decay; timers of other pet pages on the stack run on.
    void dispose() override { m_decayTimer.cancel(); }

private:
    // `spoken` is what assistive technology reads instead of the line.
    static toolkit::Card* cardWith(const QString& line, const QString& spoken = {})
    {
        auto* card = new toolkit::Card;
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 14, 16, 16);
        QLabel* text = toolkit::makeText(line, toolkit::TextStyle().size(16));
        // Without a spoken text the accessible name is left unset, and the label's own text
        // serves, as for the coins.
        if (!spoken.isEmpty())
            text->setAccessibleName(spoken);
        layout->addWidget(text);
        return card;
    }

    toolkit::PeriodicTimer m_decayTimer;
};

// The header declares this instantiation extern; it has to be made here, where AnimalPageState is
// a complete type.
template class toolkit::StatefulPage<AnimalPageState>;

toolkit::AppBar* appBarReturningToPet(const toolkit::BuildContext& context, const QString& title)
{
    auto* back = new toolkit::IconButton(toolkit::Icon::BackArrow, QStringLiteral("Back"));
    // The button is its own receiver, so the connection lasts exactly as long as the button.
    QObject::connect(back, &toolkit::IconButton::clicked, back,
                     [context] { toolkit::openPage<AnimalPage>(context); });
    return new toolkit::AppBar(context, title, back);
}

QString happinessBar(std::int64_t happiness)
{
    QString bar;
    // Counts 0, 5, 10 and so on while below happiness: 30 gives 6 bars, 31 gives 7, and 100 gives
    // 20. At 0 or below the loop does not run.
    for (std::int64_t counter = 0; counter < happiness; counter += 5)
        bar += QLatin1Char('|');
    return bar;
}

QString foxPictureDescription(const QString& imagePath)
{
    // Finds the path by exact comparison and turns its row and column back into words: the plain
    // sad fox gives "Roduraz looks sad and wears nothing". A path that is not in the table gives
    // the name alone.
    for (std::size_t costume = 0; costume < foxPictures.size(); ++costume)
        for (std::size_t mood = 0; mood < moodWords.size(); ++mood)
            if (imagePath == QLatin1StringView(foxPictures[costume][mood]))
                return QStringLiteral("Roduraz looks %1 and wears %2")
                    .arg(QLatin1StringView(moodWords[mood]),
                         QLatin1StringView(costumeWords[costume]));
    return QStringLiteral("Roduraz");
}

void Data::updateHappy()
{
    // The 2 points come off before the cap is applied: 30 becomes 28, 101 becomes 99, and 110
    // becomes 100. Nothing stops the fall at zero, so 1 becomes -1.
    const std::int64_t h = happiness - 2;
    happiness = h >= 100 ? 100 : h;
}

void AnimalImage::refreshImage()
{
    // The costume picks the row and the mood the column. The check guards the dereference, since
    // above 100 there is no mood.
    if (const auto mood = moodOf(Data::happiness))
        imagePath = QLatin1StringView(foxPictures[wornCostume()][*mood]);
}

void AnimalImage::petDescription()
{
    // Uses the same bands as refreshImage(), so picture and text agree when both are called at the
    // same happiness.
    if (const auto mood = moodOf(Data::happiness))
        description = QLatin1StringView(moodTexts[*mood]);
}

Data& data()
{
    // Made on the first call. The fields are static members of the class, so code that names
    // Data::happiness and code that goes through this object see the same value.
    static Data instance;
    return instance;
}

AnimalImage& animalImage()
{
    static AnimalImage instance;
    return instance;
}
