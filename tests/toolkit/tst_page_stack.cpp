// SPDX-License-Identifier: MIT

#include "tests/support/widget_queries.h"
#include "toolkit/app_bar.h"
#include "toolkit/form_key.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/text_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace toolkit;

namespace {

// What the pages of this test have lived through.
struct Journal
{
    // Only FormPageState counts here; a PlainPage leaves no trace.
    int inits = 0;
    int builds = 0;
    int disposes = 0;
};
// Global, because the stack creates and destroys the states itself; init() clears it.
Journal journal;

// A page with an app bar, a form of two fields and nothing else.
class FormPageState final : public PageState
{
public:
    void initState() override { ++journal.inits; }
    QWidget* build(const BuildContext& context) override
    {
        // Counts views, not pages: the same state builds again each time its page is uncovered.
        ++journal.builds;
        auto* page = new Scaffold;
        page->setAppBar(new AppBar(context, QStringLiteral("Form")));
        auto* body = new QWidget;
        new TextField(key, 0, QStringLiteral("First"), QString(), false, body);
        auto* second = new TextField(key, 1, QStringLiteral("Second"), QString(), false, body);
        // The body has no layout, so the second field is moved down by hand to keep it off the
        // first.
        second->move(0, 60);
        page->setBody(body);
        return page;
    }
    void dispose() override { ++journal.disposes; }

    // Lives in the state and not in the view, so what was typed outlasts the fields. The numbers 0
    // and 1 passed to the text fields tell them apart within it.
    FormKey key;
};

class FormPage final : public StatefulPage<FormPageState>
{};

// A page without a state object, with a leading control of its own.
class PlainPage : public StatelessPage
{
public:
    QWidget* build(const BuildContext& context) const override
    {
        auto* page = new Scaffold;
        // The last argument is the leading control, which takes the place of the back control.
        page->setAppBar(new AppBar(context, QStringLiteral("Plain"), new QWidget));
        return page;
    }
};

// Searches the top view only. Views are thrown away and rebuilt, so a pointer from here must be
// fetched again after a push or a pop.
QLineEdit* field(const PageStack& stack, const QString& name)
{
    return findField(stack.topView(), name);
}

} // namespace

// Checks the life of pages in a stack: a covered page keeps its state but loses its view, and gets
// a new view from the same state when it is uncovered. The tests push with openPage(), pop
// directly or through the back control, and read the results from the journal and from the widgets
// left under the stack. Dropped views are deleted later, so a test settles before it counts
// widgets.
class PageStackTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test and each data row, so the counts start from zero.
    void init() { journal = {}; }

    void push_keepsCoveredStateAndDropsItsView()
    {
        PageStack stack(std::make_unique<FormPage>());
        stack.show();
        PageState* bottom = stack.stateAt(0);

        // The context names the page that opens the next one, here the top page, whose index is
        // depth - 1. One page plus five makes six.
        for (int i = 0; i < 5; ++i)
            openPage<FormPage>(BuildContext(stack, stack.depth() - 1));
        settle();

        QCOMPARE(stack.depth(), std::size_t(6));
        QCOMPARE(stack.stateAt(0), bottom);
        QCOMPARE(journal.inits, 6);
        QCOMPARE(journal.builds, 6);
        QCOMPARE(journal.disposes, 0);
        // Six pages, but one scaffold and two fields: only the top page still has a view.
        QCOMPARE(stack.findChildren<Scaffold*>().size(), qsizetype(1));
        QCOMPARE(stack.findChildren<QLineEdit*>().size(), qsizetype(2));
    }

    void pop_disposesTopAndRebuildsTheSameStateBelow()
    {
        PageStack stack(std::make_unique<FormPage>());
        stack.show();
        openPage<FormPage>(BuildContext(stack, 0));
        PageState* below = stack.stateAt(0);

        stack.pop();
        settle();

        QCOMPARE(stack.depth(), std::size_t(1));
        QCOMPARE(stack.stateAt(0), below);
        QCOMPARE(journal.disposes, 1);
        // Three builds: the bottom page, the page above it, and the bottom page again once it is
        // uncovered.
        QCOMPARE(journal.builds, 3);
        QCOMPARE(stack.findChildren<Scaffold*>().size(), qsizetype(1));
    }

    void pop_neverRemovesTheBottomPage()
    {
        PageStack stack(std::make_unique<FormPage>());
        stack.pop();
        QCOMPARE(stack.depth(), std::size_t(1));
        QCOMPARE(journal.disposes, 0);
    }

    void destroyingTheStack_disposesEveryState()
    {
        {
            // The inner scope destroys the stack before the count is read. Two of its three pages
            // have a counting state, hence two disposals.
            PageStack stack(std::make_unique<FormPage>());
            openPage<FormPage>(BuildContext(stack, 0));
            openPage<PlainPage>(BuildContext(stack, 1));
        }
        QCOMPARE(journal.disposes, 2);
    }

    void backControl_showsOnlyWithAPageBelowAndNoLeadingControl()
    {
        PageStack stack(std::make_unique<FormPage>());
        // Looks the bar up anew on each call, since every push puts another view on top.
        auto bar = [&] {
            return stack.topView()->findChild<AppBar*>();
        };
        QVERIFY(!bar()->backControl());

        openPage<FormPage>(BuildContext(stack, 0));
        QVERIFY(bar()->backControl());
        QCOMPARE(bar()->backControl()->accessibleName(), QStringLiteral("Back"));

        openPage<PlainPage>(BuildContext(stack, 1));
        // There are pages below, so it is the page's own leading control that keeps the back
        // control away.
        QVERIFY(!bar()->backControl());
        QVERIFY(bar()->leadingControl());
    }

    void backControl_answersClickEscapeAndAltLeft_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("Alt+Left") << QStringLiteral("Alt+Left");
        QTest::newRow("keyboard focus and Space") << QStringLiteral("Space");
    }

    void backControl_answersClickEscapeAndAltLeft()
    {
        QFETCH(QString, how);
        PageStack stack(std::make_unique<FormPage>());
        stack.show();
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        openPage<FormPage>(BuildContext(stack, 0));
        settle();
        QWidget* back = stack.topView()->findChild<AppBar*>()->backControl();

        if (how == QLatin1String("click")) {
            QTest::mouseClick(back, Qt::LeftButton);
        } else if (how == QLatin1String("Escape")) {
            // Both shortcuts are sent to a text field, as they have to work while the user is
            // typing and the field has the keyboard.
            QTest::keyClick(field(stack, QStringLiteral("First")), Qt::Key_Escape);
        } else if (how == QLatin1String("Alt+Left")) {
            QTest::keyClick(field(stack, QStringLiteral("First")), Qt::Key_Left, Qt::AltModifier);
        } else {
            back->setFocus();
            QTest::keyClick(back, Qt::Key_Space);
        }
        settle();

        QCOMPARE(stack.depth(), std::size_t(1));
    }

    void typedTextAndCursor_surviveBeingCoveredAndRevealed()
    {
        PageStack stack(std::make_unique<FormPage>());
        stack.show();
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        QLineEdit* first = field(stack, QStringLiteral("First"));
        QLineEdit* second = field(stack, QStringLiteral("Second"));
        QTest::keyClicks(first, QStringLiteral("roduraz@example.com"));
        // 7 and 2 lie inside the texts, which are 19 and 6 characters long, so a cursor merely
        // left at the start or the end would fail the test.
        first->setCursorPosition(7);
        second->setFocus();
        QTest::keyClicks(second, QStringLiteral("secret"));
        second->setCursorPosition(2);

        openPage<FormPage>(BuildContext(stack, 0));
        settle();
        // The new page has the same field names and numbers but a key of its own, so nothing typed
        // below shows up in it.
        QCOMPARE(field(stack, QStringLiteral("First"))->text(), QString());
        stack.pop();
        settle();

        // The earlier pointers belong to the view that was deleted when the page was covered.
        first = field(stack, QStringLiteral("First"));
        second = field(stack, QStringLiteral("Second"));
        QCOMPARE(first->text(), QStringLiteral("roduraz@example.com"));
        QCOMPARE(first->cursorPosition(), 7);
        QCOMPARE(second->text(), QStringLiteral("secret"));
        QCOMPARE(second->cursorPosition(), 2);
        // The focus was in the second field when the page was covered, so it must return there and
        // not to the first.
        QTRY_COMPARE(QApplication::focusWidget(), second);
    }
};

QTEST_MAIN(PageStackTest)
#include "tst_page_stack.moc"
