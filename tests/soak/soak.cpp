// SPDX-License-Identifier: MIT

// A careless player, from a seed: the real game on the offscreen platform,
// with accounts that answer at once (accepted or refused at random) and a
// clock that moves only when told, takes thousands of random steps (presses,
// double and triple presses, keys, typing, clock jumps, resizes), and after
// every step the game's numbers must still add up. A failure prints the seed
// and the step; the same seed takes the same steps.
//
//   build/ci/tests/soak/quillabee_soak --seed 7 --steps 5000
//   build/ci/tests/soak/quillabee_soak --seed clock --minutes 60
//
// With several --seed, each runs in turn in the same process.

#include "app/account_access.h"
#include "app/animal_page.h"
#include "app/console.h"
#include "app/draw_source.h"
#include "app/game_rules.h"
#include "app/my_app.h"
#include "app/shop_page.h"
#include "app/task_page.h"
#include "tests/support/fake_accounts.h"
#include "tests/support/manual_timers.h"
#include "tests/support/widget_queries.h"
#include "toolkit/app_root.h"
#include "toolkit/large_buffers.h"
#include "toolkit/page_stack.h"
#include "toolkit/tap_area.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmapCache>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
// Heap figures need glibc's own allocator, because AddressSanitizer puts its own in the way.
// Without this macro heapInUse returns 0, which main reads as no measurement, so the growth check
// is left out.
#define QUILLABEE_SOAK_HEAP 1
#endif

using namespace std::chrono_literals;

namespace {

// The soak's own copy of the time between two ticks of a pet page's timer. trackPetPages and
// moveClock count their deadlines from it, so it has to agree with the page's real period or the
// decay check fails.
constexpr auto decayPeriod = 5min;

// The game's own draws, from the soak's seed, so that a run can be replayed.
class SeededDraws final : public DrawSource
{
public:
    // Installs itself as the game's draw source and keeps the one it replaces, for the destructor
    // to put back. m_engine is declared before m_previous, so the engine is ready by the time the
    // game can reach this object.
    explicit SeededDraws(std::uint64_t seed) : m_engine(seed), m_previous(setDrawSource(this)) {}
    ~SeededDraws() override { setDrawSource(m_previous); }
    SeededDraws(const SeededDraws&) = delete;
    SeededDraws& operator=(const SeededDraws&) = delete;

    // Gives a number from 0 to bound - 1. The bound must be at least 1, as the distribution needs
    // its lower end no higher than its upper end.
    std::int64_t draw(std::int64_t bound) override
    {
        return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(m_engine);
    }

private:
    std::mt19937_64 m_engine;
    DrawSource* m_previous;
};

// Everything a step may change that the invariants look at.
struct Model
{
    std::int64_t coins = 0;
    std::int64_t happiness = 0;
    // Slots are compared by pointer, so a new task with the same name still counts as a change.
    // account reads the replaced task through the older copy after the input has run, so that copy
    // must keep the task alive.
    TaskManager::TaskList board;
    // Index 0 is the top hat, 1 the shoes, 2 the birthday hat, in both arrays. account uses the
    // same index into shopItems for price and caption, so the two orders must agree.
    bool owned[3] = {};
    bool worn[3] = {};

    static Model now()
    {
        Model model;
        model.coins = Data::coinTotal;
        model.happiness = Data::happiness;
        model.board = taskManager().getTaskList();
        model.owned[0] = AnimalImage::topHatPurchased;
        model.owned[1] = AnimalImage::shoesPurchased;
        model.owned[2] = AnimalImage::bdayHatPurchased;
        model.worn[0] = AnimalImage::topHatEquipped;
        model.worn[1] = AnimalImage::shoesEquipped;
        model.worn[2] = AnimalImage::bdayHatEquipped;
        return model;
    }
};

// Carries the text of a broken rule up to main, which adds the seed and the step number.
struct Failure
{
    std::string what;
};

[[noreturn]] void fail(const QString& what)
{
    throw Failure{what.toStdString()};
}

// The message is built by the caller even when the rule holds, so its arguments must be valid in
// both cases. That is why the check on Qt's warnings tests for an empty list again before it takes
// the front one.
void require(bool holds, const QString& what)
{
    if (!holds)
        fail(what);
}

std::vector<std::string>& qtWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

// Warnings are stored, not thrown, since an exception must not pass through the Qt code that
// logged them. checkInvariants turns the first one into a failure once the step is over.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        qtWarnings().push_back(message.toStdString());
    if (type == QtFatalMsg)
        std::abort();
}

// Texts a player might type: plain, accented, right to left, emoji, control
// characters, and now and then a very long one.
QString randomText(std::mt19937_64& random)
{
    static const QString pieces[] = {
        QStringLiteral("ada@example.com"),
        QStringLiteral("secret1"),
        QStringLiteral("Ünïcödé é"),
        QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627"),
        QStringLiteral("\U0001F98A\U0001F3A9"),
        QStringLiteral("\t\b\x01\x7f"),
        QStringLiteral(" "),
        QStringLiteral("@"),
        QStringLiteral("x"),
    };
    QString text;
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i)
        text +=
            pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    // About one text in 41 is repeated until it is just over 300 characters: "secret1" has 7, so
    // 300 / 7 + 1 = 43 copies make 301. That is above the 64 at which typeText sends a text as a
    // single key event.
    if (std::uniform_int_distribution<int>(0, 40)(random) == 0)
        text = text.repeated(300 / std::max<qsizetype>(1, text.size()) + 1);
    return text;
}

class Soak
{
public:
    // The player's choices and the game's draws come from two engines, so a draw by the game takes
    // no number from the sequence of steps. m_draws is a member and thus installed before this
    // body runs: draws made while the game is reset or its window is built already follow the
    // seed.
    Soak(std::uint64_t seed) : m_seed(seed), m_random(seed), m_draws(seed ^ 0x5eed)
    {
        // The game keeps its state in statics that outlive a Soak, so a second seed in the same
        // process would otherwise begin with what the first one left. The services are set next,
        // before the window is built, so that pages find the fakes from the start.
        resetGame();
        setAccountService(&m_accounts);
        setConsoleCapture(&m_console);
        m_window = toolkit::AppWindow::create(MyApp().build());
        m_window->show();
        settle();
        // The first picture of the stack, against which followTheStack compares after the first
        // input. Its count of pushes and pops assumes that exactly one page is there at this
        // point.
        for (std::size_t i = 0; i < stack().depth(); ++i)
            m_states.push_back(stack().stateAt(i));
        trackPetPages();
    }

    ~Soak()
    {
        // The window goes first, while the clock, the accounts and the console text its pages may
        // use still exist. Only then are the global pointers to those members cleared, before the
        // members themselves are destroyed.
        m_window.reset();
        setConsoleCapture(nullptr);
        setAccountService(nullptr);
    }

    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    void step()
    {
        // Counted before anything can throw, so a failure reports the step it happened in, and a
        // replay with that many steps includes it.
        ++m_steps;
        // Out of 100 steps about 45 are single presses, 7 double or triple ones, 15 keys, 10
        // typing, 13 clock jumps and 10 resizes. On a stack deeper than 300 the values below 60,
        // which are all the presses and 8 of the 15 keys, become Escape instead.
        const int action = std::uniform_int_distribution<int>(0, 99)(m_random);
        // Every back arrow but the app bar's own opens a page, so a player
        // left alone only goes deeper; this one turns back now and then.
        if (stack().depth() > 300 && action < 60) {
            account(QString(), [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
        } else if (action < 45)
            pressSomething(1);
        else if (action < 52)
            pressSomething(std::uniform_int_distribution<int>(2, 3)(m_random));
        else if (action < 67)
            pressKey();
        else if (action < 77)
            typeText();
        else if (action < 90)
            moveClock();
        else
            resizeWindow();
        answerAccounts();
        checkInvariants();
    }

    std::size_t stepsTaken() const { return m_steps; }
    std::size_t depth() const { return m_window->pageStack().depth(); }
    std::size_t peakDepth() const { return m_deepest; }
    std::size_t pushes() const { return m_pushed; }
    std::size_t pops() const { return m_popped; }

private:
    static void resetGame()
    {
        Data::coinTotal = 1600;
        Data::happiness = 30;
        AnimalImage::topHatPurchased = AnimalImage::shoesPurchased = false;
        AnimalImage::bdayHatPurchased = false;
        AnimalImage::topHatEquipped = AnimalImage::shoesEquipped = false;
        AnimalImage::bdayHatEquipped = false;
        taskManager() = TaskManager();
    }

    toolkit::PageStack& stack() const { return m_window->pageStack(); }

    // Only controls of the top page that are enabled and not hidden by a parent. The list keeps
    // the order of the widget tree, so the same random index picks the same control in a replay.
    std::vector<toolkit::TapArea*> shownControls() const
    {
        std::vector<toolkit::TapArea*> controls;
        for (toolkit::TapArea* area : stack().topView()->findChildren<toolkit::TapArea*>())
            if (area->isVisibleTo(m_window.get()) && area->isEnabled())
                controls.push_back(area);
        return controls;
    }

    // One press at a time, each with its own accounting, at the same place
    // in the window: the second of a double press lands on whatever the
    // first one left there.
    void pressSomething(int times)
    {
        const std::vector<toolkit::TapArea*> controls = shownControls();
        if (controls.empty())
            return;
        toolkit::TapArea* first =
            controls[std::uniform_int_distribution<std::size_t>(0, controls.size() - 1)(m_random)];
        // The chosen control only supplies a point. What gets pressed is whatever lies there in
        // the window, which may be another control, or nothing if the point is outside the window.
        const QPoint place = first->mapTo(m_window.get(), first->rect().center());
        for (int i = 0; i < times; ++i) {
            // childAt gives the innermost widget, which may be a label inside a control, so the
            // loop below climbs to the nearest TapArea. It is looked up again for each press,
            // since the press before may have replaced the page.
            auto* area = qobject_cast<toolkit::TapArea*>(m_window->childAt(place));
            QWidget* target = m_window->childAt(place);
            while (target && !area) {
                target = target->parentWidget();
                area = qobject_cast<toolkit::TapArea*>(target);
            }
            if (!area || !area->isEnabled())
                return;
            // Copied before the click, because the click may rename the control or destroy it, and
            // account needs the name it had when pressed.
            const QString name = area->accessibleName();
            account(name, [&] {
                QTest::mouseClick(area, Qt::LeftButton, {}, area->mapFrom(m_window.get(), place));
            });
        }
    }

    void pressKey()
    {
        static const std::pair<int, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Tab, Qt::NoModifier},    {Qt::Key_Tab, Qt::ShiftModifier},
            {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier},
            {Qt::Key_Space, Qt::NoModifier},  {Qt::Key_Escape, Qt::NoModifier},
            {Qt::Key_Left, Qt::AltModifier},
        };
        const auto [key, modifiers] =
            keys[std::uniform_int_distribution<std::size_t>(0, std::size(keys) - 1)(m_random)];
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus ? focus : m_window.get();
        // Enter and Space on a control press it, so they are accounted as presses.
        const auto* area = qobject_cast<toolkit::TapArea*>(focus);
        const bool presses = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        // Other keys get an empty name even when a control has the focus. Tab or Escape on a
        // "Complete" button must then leave coins, tasks and costume alone.
        const QString name = area && presses ? area->accessibleName() : QString();
        account(name, [&] { QTest::keyClick(target, Qt::Key(key), modifiers); });
    }

    void typeText()
    {
        // Without a focused text field the step types nothing. Earlier presses and Tab keys are
        // what bring the focus there.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!field)
            return;
        const QString text = randomText(m_random);
        account(QString(), [&] {
            // As a keyboard, a paste or an input method would deliver it: a
            // key event per character, or one for all of a long text. Key
            // codes stay unknown, so only the text counts.
            const QStringList pieces = text.size() > 64 ? QStringList{text} : characters(text);
            for (const QString& piece : pieces) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
                QCoreApplication::sendEvent(field, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, piece);
                QCoreApplication::sendEvent(field, &release);
            }
        });
    }

    // Splits by code point, not by QChar. An emoji such as U+1F98A takes two QChars, and sending
    // them as separate key events would deliver halves of a character.
    static QStringList characters(const QString& text)
    {
        QStringList pieces;
        for (const char32_t point : text.toUcs4())
            pieces << QString::fromUcs4(&point, 1);
        return pieces;
    }

    // Does not go through account, which would demand that happiness stays the same. The expected
    // value is worked out first, then the clock moves and the game has to arrive at it.
    void moveClock()
    {
        // The jumps lie on both sides of the decay period: 4 min 59 s falls one second short, 5
        // min lands on it and 5 min + 1 ms just passes it. 26 h spans many periods but still makes
        // only one tick per page.
        static const std::chrono::milliseconds jumps[] = {1s,         59s,   4min + 59s, 5min,
                                                          5min + 1ms, 12min, 1h,         26h};
        const auto jump =
            jumps[std::uniform_int_distribution<std::size_t>(0, std::size(jumps) - 1)(m_random)];
        m_time += jump;
        // Each pet page's timer ticks once if its deadline passed, however
        // long ago, and next a whole period after this tick.
        std::int64_t expected = Data::happiness;
        for (auto& [page, deadline] : m_petPages) {
            // A deadline reached exactly is due. Each due page takes 2, so with two of them 30
            // becomes 26. After a jump from 0 to 26 h the next deadline is 26 h + 5 min.
            if (deadline <= m_time) {
                expected = std::min<std::int64_t>(100, expected - 2);
                deadline = m_time + decayPeriod;
            }
        }
        m_clock.advance(jump);
        settle();
        require(Data::happiness == expected,
                QStringLiteral("decay: happiness %1 after the clock moved %2 ms, expected %3")
                    .arg(Data::happiness)
                    .arg(jump.count())
                    .arg(expected));
    }

    void resizeWindow()
    {
        // The window's minimum size must stay within 700 by 900, or the distributions get a lower
        // end above their upper end.
        const QSize least = m_window->minimumSize();
        const int width = std::uniform_int_distribution<int>(least.width(), 700)(m_random);
        const int height = std::uniform_int_distribution<int>(least.height(), 900)(m_random);
        m_window->resize(width, height);
        settle();
    }

    // Every open request answered at once: accepted or refused at random.
    void answerAccounts()
    {
        for (FakeAccounts::Request& request : m_accounts.requests) {
            if (request.answered)
                continue;
            request.answered = true;
            // Two answers in three are accepted. The number is drawn before the receiver is looked
            // at, so a request without one uses up a draw too, but is neither answered nor
            // counted.
            const bool accepted = std::uniform_int_distribution<int>(0, 2)(m_random) != 0;
            if (!request.receiver)
                continue;
            // checkInvariants expects one "Success" line on the console for each of these. The
            // reply itself is accounted under no control, so it may change pages but not coins,
            // happiness, tasks or costume.
            if (accepted)
                ++m_acceptedAnswers;
            account(QString(), [&] {
                request.reply({accepted, accepted ? QString() : QStringLiteral("No such account")});
            });
        }
        m_accounts.requests.clear();
    }

    // Runs an input and checks that the model changed only as the control
    // it pressed (by accessible name, empty for none) allows.
    template <typename Input> void account(const QString& control, Input input)
    {
        // settle runs before the second picture is taken, so whatever changes during it is charged
        // to this input too. The stack and the pet pages are followed after each single input, so
        // both halves of a double press are counted.
        const Model was = Model::now();
        input();
        settle();
        const Model is = Model::now();
        followTheStack();
        trackPetPages();

        std::int64_t coinsChange = 0;
        std::int64_t happinessAfter = was.happiness;
        std::optional<std::size_t> slotChanged;
        for (std::size_t slot = 0; slot < TaskManager::slotCount; ++slot) {
            if (is.board[slot] == was.board[slot])
                continue;
            require(!slotChanged, QStringLiteral("two task slots changed in one press"));
            slotChanged = slot;
        }
        const QString completed = QStringLiteral("Complete: ");
        const QString refreshed = QStringLiteral("Refresh: ");
        if (slotChanged) {
            // Matched against the old task's name, as that is what the button said when it was
            // pressed. Any control other than this task's own two fails here.
            const Task& old = *was.board[*slotChanged];
            const bool completes = control == completed + old.getTaskName();
            require(completes || control == refreshed + old.getTaskName(),
                    QStringLiteral("slot %1 (\"%2\") changed on \"%3\"")
                        .arg(*slotChanged)
                        .arg(old.getTaskName(), control));
            // The reward is paid in full in coins, but happiness stops at 100: a reward of 10 at
            // happiness 95 gives 10 coins and only 5 happiness. A refresh leaves both expected
            // values as they were.
            if (completes) {
                coinsChange = old.getReward();
                happinessAfter = std::min<std::int64_t>(100, was.happiness + old.getReward());
                m_rewardsPaid += old.getReward();
            }
        } else if (control.startsWith(completed) || control.startsWith(refreshed)) {
            // A press on either button has to replace its task. An unchanged board means the press
            // was lost.
            fail(QStringLiteral("\"%1\" changed no slot").arg(control));
        }

        for (int item = 0; item < 3; ++item) {
            require(!was.owned[item] || is.owned[item], QStringLiteral("a bought item was lost"));
            // A press on a shop item that buys nothing passes as well, with no change of coins
            // expected. If it does buy, the caption must be that item's, and the price is taken
            // off both the expected change and the running total.
            if (is.owned[item] != was.owned[item]) {
                const std::int64_t price = shopItems[std::size_t(item)].price;
                require(control == shopItems[std::size_t(item)].caption.toString(),
                        QStringLiteral("an item was bought on \"%1\"").arg(control));
                coinsChange -= price;
                m_pricesPaid += price;
            }
        }
        require(is.coins - was.coins == coinsChange,
                QStringLiteral("coins went from %1 to %2 on \"%3\", expected a change of %4")
                    .arg(was.coins)
                    .arg(is.coins)
                    .arg(control)
                    .arg(coinsChange));
        // The clock stands still during an input, so no decay may show here. Only a completed task
        // can move happiness.
        require(is.happiness == happinessAfter,
                QStringLiteral("happiness went from %1 to %2 on \"%3\"")
                    .arg(was.happiness)
                    .arg(is.happiness)
                    .arg(control));
        bool wornChanged = false;
        for (int item = 0; item < 3; ++item)
            wornChanged = wornChanged || is.worn[item] != was.worn[item];
        if (wornChanged) {
            bool aShopItem = false;
            for (const ShopItem& item : shopItems)
                aShopItem = aShopItem || control == item.caption.toString();
            require(aShopItem, QStringLiteral("the costume changed on \"%1\"").arg(control));
        }
    }

    // Only the top of the stack moves: the pages below keep their states, so
    // the stack is what it was, less the pages popped, plus the pages pushed.
    void followTheStack()
    {
        std::vector<const toolkit::PageState*> now;
        for (std::size_t i = 0; i < stack().depth(); ++i)
            now.push_back(stack().stateAt(i));
        // Pages are told apart by the address of their state. If A, B, C becomes A, B, D, two are
        // kept, one was popped and one pushed.
        std::size_t kept = 0;
        while (kept < now.size() && kept < m_states.size() && now[kept] == m_states[kept])
            ++kept;
        // If A, B, C becomes A, C, then C lies past the kept part but was there before: a page was
        // taken out from under the top, and this fails.
        for (std::size_t i = kept; i < now.size(); ++i)
            require(std::find(m_states.begin(), m_states.end(), now[i]) == m_states.end(),
                    QStringLiteral("a page below the top moved"));
        m_popped += m_states.size() - kept;
        m_pushed += now.size() - kept;
        m_states = std::move(now);
        require(m_states.size() == 1 + m_pushed - m_popped,
                QStringLiteral("a stack of %1 after %2 pushes and %3 pops")
                    .arg(m_states.size())
                    .arg(m_pushed)
                    .arg(m_popped));
        m_deepest = std::max(m_deepest, m_states.size());
    }

    // Each pet page on the stack has its timer from the moment it was pushed.
    void trackPetPages()
    {
        // Built anew each time, so popped pages drop out. A known page keeps its deadline, and a
        // new one is due a full period from now. This is right only because it runs after each
        // input, before the clock can move on.
        std::map<const toolkit::PageState*, std::chrono::milliseconds> still;
        for (std::size_t i = 0; i < stack().depth(); ++i) {
            if (!dynamic_cast<const AnimalPage*>(&stack().pageAt(i)))
                continue;
            const toolkit::PageState* state = stack().stateAt(i);
            const auto known = m_petPages.find(state);
            still[state] = known != m_petPages.end() ? known->second : m_time + decayPeriod;
        }
        m_petPages = std::move(still);
    }

    void checkInvariants()
    {
        const Model is = Model::now();
        require(is.coins >= 0, QStringLiteral("coins below zero: %1").arg(is.coins));
        // Checks the whole run's totals against the 1600 coins set by resetGame. It also catches
        // coins that changed during a clock jump or a resize, which account never sees.
        require(is.coins == 1600 + m_rewardsPaid - m_pricesPaid,
                QStringLiteral("coins %1, but 1600 + %2 paid - %3 spent")
                    .arg(is.coins)
                    .arg(m_rewardsPaid)
                    .arg(m_pricesPaid));
        require(is.happiness <= 100, QStringLiteral("happiness above 100: %1").arg(is.happiness));
        int wornCount = 0;
        for (int item = 0; item < 3; ++item) {
            wornCount += is.worn[item] ? 1 : 0;
            require(!is.worn[item] || is.owned[item], QStringLiteral("an item worn but not owned"));
        }
        require(wornCount <= 1, QStringLiteral("%1 items worn at once").arg(wornCount));
        for (const auto& task : is.board) {
            require(task != nullptr, QStringLiteral("an empty task slot"));
            bool known = false;
            for (const QStringView text : taskSuggestions)
                known = known || task->getTaskName() == text;
            require(known, QStringLiteral("a task slot holds \"%1\"").arg(task->getTaskName()));
        }
        // The stack shows its top page, and only that one.
        require(stack().depth() >= 1, QStringLiteral("an empty page stack"));
        require(stack().topView() && stack().topView()->isVisible(),
                QStringLiteral("the top page is not shown"));
        int shownViews = 0;
        for (const QWidget* child : stack().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            shownViews += child->isVisible() ? 1 : 0;
        require(shownViews == 1, QStringLiteral("%1 page views shown at once").arg(shownViews));
        // The text must match exactly, so a refused answer that prints something fails as much as
        // an accepted one that prints nothing.
        std::string expectedConsole;
        for (std::size_t i = 0; i < m_acceptedAnswers; ++i)
            expectedConsole += "Success\n";
        require(m_console == expectedConsole,
                QStringLiteral("the console holds \"%1\" after %2 accepted answers")
                    .arg(QString::fromStdString(m_console).replace(u'\n', u'|'))
                    .arg(m_acceptedAnswers));
        require(qtWarnings().empty(),
                QStringLiteral("Qt warned: %1")
                    .arg(qtWarnings().empty() ? QString()
                                              : QString::fromStdString(qtWarnings().front())));
    }

    std::uint64_t m_seed;
    std::mt19937_64 m_random;
    SeededDraws m_draws;
    ManualTimers m_clock;
    // The soak's own count of how far m_clock has moved. Only moveClock changes either, and always
    // by the same jump.
    std::chrono::milliseconds m_time{0};
    FakeAccounts m_accounts;
    std::string m_console;
    std::unique_ptr<toolkit::AppWindow> m_window;
    std::map<const toolkit::PageState*, std::chrono::milliseconds> m_petPages;
    std::int64_t m_rewardsPaid = 0;
    std::int64_t m_pricesPaid = 0;
    std::size_t m_acceptedAnswers = 0;
    std::size_t m_steps = 0;
    std::vector<const toolkit::PageState*> m_states;
    std::size_t m_pushed = 0;
    std::size_t m_popped = 0;
    std::size_t m_deepest = 1;
};

// The heap that the game's own state holds. The picture cache is emptied
// first: it keeps up to its limit of pictures no page shows, and drops them
// on a timer of real time, so what it holds at a given step differs from run
// to run by more than the growth this looks for.
std::size_t heapInUse()
{
#ifdef QUILLABEE_SOAK_HEAP
    QPixmapCache::clear();
    // Counts the bytes in blocks now allocated. Memory that was freed but is still held by the
    // allocator does not look like growth.
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

struct Options
{
    std::vector<std::uint64_t> seeds;
    // Zero means no limit, here and for the seconds, which are shared among all seeds. If both are
    // given, the first one reached ends the run.
    std::size_t steps = 0;
    double seconds = 0;
};

Options parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (name == QStringLiteral("--seed")) {
            options.seeds.push_back(value == QStringLiteral("clock")
                                        ? std::uint64_t(QDateTime::currentMSecsSinceEpoch())
                                        : value.toULongLong());
        } else if (name == QStringLiteral("--steps")) {
            options.steps = value.toULongLong();
        } else if (name == QStringLiteral("--seconds")) {
            options.seconds = value.toDouble();
        } else if (name == QStringLiteral("--minutes")) {
            options.seconds = value.toDouble() * 60;
        } else {
            std::fprintf(stderr, "quillabee_soak: unknown option %s\n", qPrintable(name));
            std::exit(2);
        }
    }
    if (options.seeds.empty())
        options.seeds.push_back(1);
    // With neither limit the loop in main would not end, so a plain run gets 5000 steps.
    if (options.steps == 0 && options.seconds == 0)
        options.steps = 5000;
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    toolkit::handLargeBuffersBackToTheSystem();
    // Has to be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    qInstallMessageHandler(collectWarnings);
    const Options options = parse(QCoreApplication::arguments());
    // With --minutes 60 and three seeds each gets 1200 s. parse puts in a seed when none is given,
    // so this does not divide by zero.
    const double secondsEach = options.seconds / double(options.seeds.size());
    for (const std::uint64_t seed : options.seeds) {
        Soak soak(seed);
        // Printed and flushed before the first step, so that the seed is known even if the process
        // crashes, for instance a seed taken from the clock.
        std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        QElapsedTimer elapsed;
        elapsed.start();
        std::size_t heapAtThousand = 0;
        std::size_t depthAtThousand = 0;
        try {
            while ((options.steps == 0 || soak.stepsTaken() < options.steps) &&
                   (secondsEach == 0 || double(elapsed.elapsed()) < secondsEach * 1000)) {
                soak.step();
                // The starting point for the growth check, once the first thousand steps have
                // filled what the game keeps. A shorter run never gets here, leaves the figure at
                // 0 and skips the check.
                if (soak.stepsTaken() == 1000) {
                    heapAtThousand = heapInUse();
                    depthAtThousand = soak.depth();
                }
            }
        } catch (const Failure& failure) {
            std::fprintf(stderr, "quillabee_soak: seed %llu, step %zu: %s\n",
                         static_cast<unsigned long long>(seed), soak.stepsTaken(),
                         failure.what.c_str());
            // Gives the replay in steps even if the run was limited by time, since how many steps
            // fit into a minute differs from run to run.
            std::fprintf(stderr, "replay: quillabee_soak --seed %llu --steps %zu\n",
                         static_cast<unsigned long long>(seed), soak.stepsTaken());
            return 1;
        }
        std::printf("  %zu steps in %.1f s, %zu pages pushed and %zu popped, deepest stack %zu, "
                    "now %zu\n",
                    soak.stepsTaken(), double(elapsed.elapsed()) / 1000.0, soak.pushes(),
                    soak.pops(), soak.peakDepth(), soak.depth());
        if (heapAtThousand != 0) {
            const std::size_t heapAtEnd = heapInUse();
            std::printf("  heap %.2f MiB after step 1000 (stack %zu), %.2f MiB at the end "
                        "(stack %zu)\n",
                        double(heapAtThousand) / 1048576.0, depthAtThousand,
                        double(heapAtEnd) / 1048576.0, soak.depth());
            // A covered page keeps a couple of hundred bytes; anything that
            // grows with the steps themselves shows above this.
            const std::size_t deeper =
                soak.depth() > depthAtThousand ? soak.depth() - depthAtThousand : 0;
            // With 200 more pages than at step 1000 this allows 524288 + 102400 = 626688 bytes of
            // growth. A stack that got shallower counts as 0 deeper, so the unsigned difference
            // cannot wrap round.
            const std::size_t allowed = heapAtThousand + 512 * 1024 + 512 * deeper;
            if (heapAtEnd > allowed) {
                std::fprintf(stderr,
                             "quillabee_soak: seed %llu: the heap grew to %zu bytes, "
                             "more than the %zu its stack explains\n",
                             static_cast<unsigned long long>(seed), heapAtEnd, allowed);
                return 1;
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
