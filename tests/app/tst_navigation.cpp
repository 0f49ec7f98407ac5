// SPDX-License-Identifier: MIT

#include "app/login_page.h"
#include "app/questions_page.h"
#include "app/shop_page.h"
#include "app/sign_up.h"
#include "app/task_page.h"
#include "tests/app/app_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Gives the first label whose whole text equals `text`, or null when there is none, so callers
// check the result before using it. A message that was shortened or altered on its way to the page
// is not found.
QLabel* labelShowing(const QWidget* view, const QString& text)
{
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Whether the label is as tall as its text needs at its width.
bool isWhole(const QLabel* label)
{
    return label->height() >= label->heightForWidth(label->width());
}

// Text for a failure of isWhole(), with the same two numbers that it compares.
QString heights(const QLabel* label)
{
    return QStringLiteral("%1 px tall, needs %2")
        .arg(label->height())
        .arg(label->heightForWidth(label->width()));
}

} // namespace

// Every test function builds its own AppFixture, so no pages, requests or console text carry over.
// The tests press controls by name, and a request stays pending in app.accounts until answer()
// settles it, which lets a test act in between. Results are read from the page stack, where index
// 0 is the login page and the depth counts covered pages too, and from the console text.
class NavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void start_showsTheLoginPageAloneWithoutAppBar()
    {
        AppFixture app;
        QCOMPARE(app.stack().depth(), std::size_t(1));
        QVERIFY(app.topIs<LoginPage>());
        QVERIFY(!app.appBar());
        QCOMPARE(app.window->windowTitle(), QStringLiteral("Quillabee"));
    }

    void signUpLink_opensSignUpPageAndBackKeepsTheTypedLogin()
    {
        AppFixture app;
        app.type(QStringLiteral("Email Address"), QStringLiteral("fox@example.com"));
        app.type(QStringLiteral("Password"), QStringLiteral("hunter2"));
        // Kept to compare identity after Back: the same pointer means that the login page was only
        // covered, not built anew.
        toolkit::PageState* login = app.stack().stateAt(0);

        app.press(QStringLiteral("Don't have an account?"));
        QCOMPARE(app.stack().depth(), std::size_t(2));
        QVERIFY(app.topIs<SignupPage>());
        QCOMPARE(app.appBar()->title(), QStringLiteral("Quillabee"));
        QVERIFY(app.appBar()->backControl());
        // Only the password is masked. The other two fields must show what is typed.
        QCOMPARE(app.field(QStringLiteral("Password"))->echoMode(), QLineEdit::Password);
        QCOMPARE(app.field(QStringLiteral("Name"))->echoMode(), QLineEdit::Normal);
        QCOMPARE(app.field(QStringLiteral("Email Address"))->echoMode(), QLineEdit::Normal);

        app.press(QStringLiteral("Back"));
        QCOMPARE(app.stack().depth(), std::size_t(1));
        QCOMPARE(app.stack().stateAt(0), login);
        // Covered pages hold no widgets, as coveredPages_holdNoWidgets() checks, so this text has
        // to come back from what the page kept and not from fields left waiting underneath.
        QCOMPARE(app.field(QStringLiteral("Email Address"))->text(),
                 QStringLiteral("fox@example.com"));
        QCOMPARE(app.field(QStringLiteral("Password"))->text(), QStringLiteral("hunter2"));
        QVERIFY(app.console.empty());
    }

    void login_accepted_writesSuccessOnceAndOpensThePetPage()
    {
        AppFixture app;
        app.logIn();

        QCOMPARE(app.accounts.requests.size(), std::size_t(1));
        QCOMPARE(app.accounts.requests[0].email, QStringLiteral("fox@example.com"));
        QCOMPARE(app.accounts.requests[0].password, QStringLiteral("secret"));
        // Compared as a whole, so a second line, or anything else written to the console, fails as
        // well.
        QCOMPARE(app.console, std::string("Success\n"));
        QCOMPARE(app.stack().depth(), std::size_t(2));
        QVERIFY(app.topIs<AnimalPage>());

        // The login page stays beneath the pet page, so going back leads to it and not out of the
        // game.
        app.press(QStringLiteral("Back"));
        QCOMPARE(app.stack().depth(), std::size_t(1));
        QVERIFY(app.topIs<LoginPage>());
    }

    void login_refused_showsTheMessageAndChangesNothingElse()
    {
        AppFixture app;
        app.type(QStringLiteral("Email Address"), QStringLiteral("fox@example.com"));
        app.type(QStringLiteral("Password"), QStringLiteral("wrong"));
        // Both places are taken before the request, relative to the page. They are compared after
        // the refusal, since a message that pushed the form about would move a control from under
        // the player's finger.
        const QPoint passwordAt =
            app.field(QStringLiteral("Password"))->mapTo(app.view(), QPoint());
        const QPoint loginAt = app.control(QStringLiteral("Login"))->mapTo(app.view(), QPoint());

        app.press(QStringLiteral("Login"));
        app.answer(false, QStringLiteral("That e-mail and password do not match."));

        QVERIFY(app.console.empty());
        QCOMPARE(app.stack().depth(), std::size_t(1));
        QCOMPARE(app.field(QStringLiteral("Email Address"))->text(),
                 QStringLiteral("fox@example.com"));
        QCOMPARE(app.field(QStringLiteral("Password"))->text(), QStringLiteral("wrong"));
        QVERIFY(app.showsText(QStringLiteral("That e-mail and password do not match.")));
        QCOMPARE(app.field(QStringLiteral("Password"))->mapTo(app.view(), QPoint()), passwordAt);
        QCOMPARE(app.control(QStringLiteral("Login"))->mapTo(app.view(), QPoint()), loginAt);
    }

    void login_refusedWithALongMessage_showsAllOfIt()
    {
        AppFixture app;
        app.press(QStringLiteral("Login"));
        const QString message = QStringLiteral(
            "The account file in /home/somebody/.local/share/Quillabee is damaged. It has "
            "been left as it is: restore it from a backup, together with its -wal and -shm "
            "files, or move the three away to start with no accounts.");
        app.answer(false, message);
        // The new message changes the layout, which is worked out as events are handled. Heights
        // read before this could still be the old ones.
        settle();

        const QLabel* status = labelShowing(app.view(), message);
        QVERIFY(status);
        QVERIFY2(isWhole(status), qPrintable(heights(status)));
    }

    void refusalOfAnyLength_canBeReadWhole_andTheFormStaysWithinReach_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QSize>("size");
        // The sizes come from the game's own settings, so the rows follow when those change. Two
        // forms at two sizes make four rows.
        const toolkit::RootSettings settings = MyApp().build();
        for (const bool signUp : {false, true}) {
            const char* page = signUp ? "sign-up" : "login";
            QTest::addRow("%s, smallest window", page) << signUp << settings.minimumWindowSize;
            QTest::addRow("%s, design size", page) << signUp << settings.windowSize;
        }
    }

    void refusalOfAnyLength_canBeReadWhole_andTheFormStaysWithinReach()
    {
        QFETCH(bool, signUp);
        QFETCH(QSize, size);
        AppFixture app;
        // Resized before the form is opened and the message shown, so both have to be laid out at
        // the size under test.
        app.window->resize(size);
        settle();
        if (signUp)
            app.press(QStringLiteral("Don't have an account?"));
        const QString button = signUp ? QStringLiteral("Sign Up") : QStringLiteral("Login");
        app.press(button);
        // What a store on Windows can say about a file deep in a profile.
        const QString message = QStringLiteral(
            "The account file in C:\\Users\\Somebody With A Long Name\\AppData\\Roaming\\"
            "Quillabee\\accounts.sqlite3 can't be used: it was made by a newer version of "
            "the game. It has been left exactly as it is. Start the newer version again, or "
            "move the file and every file beside it whose name begins with accounts.sqlite3 "
            "to another folder to start with no accounts. Nothing else was changed, and no "
            "account was lost.");
        // Pins the length, so that rewording the message cannot quietly make this an easier case.
        QCOMPARE(message.size(), 400);
        app.answer(false, message);
        // The page fits itself to the longer line, and then the scroll area
        // takes the new height.
        settle();
        settle();
        // The room for the message has to come from scrolling. A window that grew to hold it would
        // pass the checks below without proving anything about small sizes.
        QCOMPARE(app.window->size(), size);

        QLabel* status = labelShowing(app.view(), message);
        QVERIFY(status);
        QVERIFY2(isWhole(status), qPrintable(heights(status)));

        // No word, however long, runs past the panel's edge.
        QVERIFY2(status->minimumSizeHint().width() <= status->width(),
                 qPrintable(QStringLiteral("%1 px wide, needs %2")
                                .arg(status->width())
                                .arg(status->minimumSizeHint().width())));
        // The label must also lie wholly inside its parent. One that is tall enough for its text
        // could still be cut off there.
        QVERIFY(status->parentWidget()->rect().contains(status->geometry()));

        // Whatever the window cannot hold at once, scrolling brings into view:
        // the fields and the button, and the first and last line of the
        // message.
        auto* scroller = app.view()->findChild<QScrollArea*>();
        QVERIFY(scroller);
        QScrollBar* bar = scroller->verticalScrollBar();
        // In the viewport's own coordinates, as are the points mapped to it below, so it holds
        // good at any scroll position.
        const QRect viewport = scroller->viewport()->rect();
        // Scrolls so that the line `y` of the page's body is the one at
        // `fromTop` in the viewport, as far as the page scrolls, and says
        // whether `widget` then shows from `top` to `bottom`, its own lines.
        const auto showsWhenScrolled = [&](const QWidget* widget, int top, int bottom,
                                           bool alignTop) {
            // Measured in the scrolled body, where a widget's place does not depend on how far the
            // page is scrolled at the moment.
            const int inBody =
                widget->mapTo(scroller->widget(), QPoint(0, alignTop ? top : bottom)).y();
            // Puts the line in the viewport's first row, or in its last. With a viewport 500 px
            // high and a line at 700, the second case scrolls to 201, so that rows 201 to 700
            // show. The bar limits values beyond its range, which is why the result is checked
            // rather than assumed.
            bar->setValue(alignTop ? inBody : inBody + 1 - viewport.height());
            // Tests the top left and bottom right corners of the strip, so it fails for one that
            // is cut off at the side as well as above or below.
            return viewport.contains(widget->mapTo(scroller->viewport(), QPoint(0, top))) &&
                   viewport.contains(
                       widget->mapTo(scroller->viewport(), QPoint(widget->width() - 1, bottom)));
        };
        // The form's button and all of its fields. Each must fit in the viewport from its first
        // row to its last.
        QList<QWidget*> controls{app.control(button)};
        for (QLineEdit* field : app.view()->findChildren<QLineEdit*>())
            controls << field;
        for (QWidget* control : controls)
            QVERIFY2(showsWhenScrolled(control, 0, control->height() - 1, false),
                     qPrintable(control->accessibleName() + QStringLiteral(" out of reach")));
        // The whole message may be taller than the viewport, so its two end lines are tested
        // separately. With 20 px lines in a label 200 px tall, they are rows 0 to 19 and 180 to
        // 199.
        const int lineHeight = status->fontMetrics().height();
        QVERIFY2(showsWhenScrolled(status, 0, lineHeight - 1, true),
                 "the message's first line out of reach");
        QVERIFY2(
            showsWhenScrolled(status, status->height() - lineHeight, status->height() - 1, false),
            "the message's last line out of reach");
    }

    void login_pressedAgainWhilePending_sendsOneRequestAndOpensOnePetPage()
    {
        AppFixture app;
        app.type(QStringLiteral("Email Address"), QStringLiteral("fox@example.com"));
        app.press(QStringLiteral("Login"));
        // Shows that the request is still pending, without which the second press would not test
        // anything.
        QVERIFY(app.showsText(QStringLiteral("Logging in\u2026")));
        app.press(QStringLiteral("Login"));
        // Return in a field is the other way to press the button, so it has to be held back during
        // a request just as the button is.
        QTest::keyClick(app.field(QStringLiteral("Password")), Qt::Key_Return);
        QCOMPARE(app.accounts.requests.size(), std::size_t(1));

        app.answer(true);

        QCOMPARE(app.console, std::string("Success\n"));
        // The login page and one pet page. A second request that was answered too would have left
        // a third page here.
        QCOMPARE(app.stack().depth(), std::size_t(2));
    }

    void enterInAField_pressesTheFormsButton_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("fieldLabel");
        QTest::newRow("login, e-mail") << false << QStringLiteral("Email Address");
        QTest::newRow("login, password") << false << QStringLiteral("Password");
        QTest::newRow("sign-up, name") << true << QStringLiteral("Name");
        QTest::newRow("sign-up, e-mail") << true << QStringLiteral("Email Address");
        QTest::newRow("sign-up, password") << true << QStringLiteral("Password");
    }

    void enterInAField_pressesTheFormsButton()
    {
        QFETCH(bool, signUp);
        QFETCH(QString, fieldLabel);
        AppFixture app;
        if (signUp)
            app.press(QStringLiteral("Don't have an account?"));

        // Key_Enter is the key on the number pad. The main keyboard's Key_Return is used in
        // login_pressedAgainWhilePending_sendsOneRequestAndOpensOnePetPage().
        QTest::keyClick(app.field(fieldLabel), Qt::Key_Enter);
        app.answer(true);

        // Nothing was typed, so the form sends its request even with empty fields and leaves the
        // judgement to the account service.
        QCOMPARE(app.accounts.requests.size(), std::size_t(1));
        QVERIFY(app.topIs<AnimalPage>());
    }

    void tab_followsTheColumn_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QStringList>("order");
        // The names are those given to screen readers, listed from the top of the form down. The
        // login form's link comes before its button.
        QTest::newRow("login") << false
                               << QStringList{"Email Address", "Password", "Don't have an account?",
                                              "Login"};
        QTest::newRow("sign-up") << true
                                 << QStringList{"Name", "Email Address", "Password", "Sign Up"};
    }

    void tab_followsTheColumn()
    {
        QFETCH(bool, signUp);
        QFETCH(QStringList, order);
        AppFixture app;
        // Without an active window QApplication::focusWidget() is null, and the key presses below
        // would have no widget to go to.
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
        if (signUp)
            app.press(QStringLiteral("Don't have an account?"));
        app.field(order.first())->setFocus();

        // The first name already has the focus, so each Tab is expected to reach the next one,
        // starting from the second.
        for (const QString& next : order.mid(1)) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->accessibleName(), next);
        }
    }

    void signUp_acceptedOrRefused_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void signUp_acceptedOrRefused()
    {
        QFETCH(bool, accepted);
        AppFixture app;
        app.press(QStringLiteral("Don't have an account?"));
        app.type(QStringLiteral("Name"), QStringLiteral("Ada"));
        app.type(QStringLiteral("Email Address"), QStringLiteral("ada@example.com"));
        app.type(QStringLiteral("Password"), QStringLiteral("pw"));

        app.press(QStringLiteral("Sign Up"));
        // The text goes along in both rows, but only a refusal has a use for it.
        app.answer(accepted, QStringLiteral("That e-mail is already registered."));

        const auto& request = app.accounts.requests.at(0);
        QCOMPARE(request.name, QStringLiteral("Ada"));
        QCOMPARE(request.email, QStringLiteral("ada@example.com"));
        QCOMPARE(request.password, QStringLiteral("pw"));
        QCOMPARE(app.console, std::string(accepted ? "Success\n" : ""));
        // An accepted sign-up puts the pet page on top of the login and sign-up pages, which makes
        // three. A refusal leaves those two.
        QCOMPARE(app.stack().depth(), std::size_t(accepted ? 3 : 2));
        if (accepted) {
            QVERIFY(app.topIs<AnimalPage>());
        } else {
            QVERIFY(app.topIs<SignupPage>());
            // The typed name survives a refusal, so the player can correct the form instead of
            // filling it in again.
            QCOMPARE(app.field(QStringLiteral("Name"))->text(), QStringLiteral("Ada"));
        }
    }

    void signUp_poppedWhileItsRequestIsPending_getsNoAnswer()
    {
        AppFixture app;
        app.press(QStringLiteral("Don't have an account?"));
        app.press(QStringLiteral("Sign Up"));
        // Takes the sign-up page away while its request is still unanswered.
        app.press(QStringLiteral("Back"));

        // The late answer is even a success, the case that would otherwise write to the console
        // and open a pet page over the login page.
        app.answer(true);

        QVERIFY(app.console.empty());
        QCOMPARE(app.stack().depth(), std::size_t(1));
    }

    void petPage_controlsOpenTheirPages_data()
    {
        // The first column is the name the control is pressed by, and the second picks the set of
        // checks. The gear carries no text of its own here but is found as "FAQs".
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("kind");
        QTest::newRow("gear") << QStringLiteral("FAQs") << QStringLiteral("faq");
        QTest::newRow("Tasks") << QStringLiteral("Tasks") << QStringLiteral("tasks");
        QTest::newRow("Shop") << QStringLiteral("Shop") << QStringLiteral("shop");
    }

    void petPage_controlsOpenTheirPages()
    {
        QFETCH(QString, control);
        QFETCH(QString, kind);
        AppFixture app;
        app.logIn();

        app.press(control);

        QCOMPARE(app.stack().depth(), std::size_t(3));
        // The FAQ page has its own title and a back control in the app bar. The task and shop
        // pages share another title and have none there, so their "Back" is a control elsewhere on
        // the page.
        if (kind == QLatin1String("faq")) {
            QVERIFY(app.topIs<QuestionsPage>());
            QCOMPARE(app.appBar()->title(), QStringLiteral("Quillabee - FAQs"));
            QVERIFY(app.appBar()->backControl());
        } else {
            QVERIFY(kind == QLatin1String("tasks") ? app.topIs<TaskPage>() : app.topIs<ShopPage>());
            QCOMPARE(app.appBar()->title(), QStringLiteral("Quilla Bee"));
            QVERIFY(!app.appBar()->backControl());
        }
    }

    void faqBack_returnsToTheVeryPetPageThatOpenedIt()
    {
        AppFixture app;
        app.logIn();
        // Index 1, because the login page is at 0.
        toolkit::PageState* pet = app.stack().stateAt(1);

        app.press(QStringLiteral("FAQs"));
        app.press(QStringLiteral("Back"));

        QCOMPARE(app.stack().depth(), std::size_t(2));
        QVERIFY(app.topIs<AnimalPage>());
        // Back from the FAQs pops, so the pet page is the same object as before. From the task and
        // shop pages it pushes a new one, as the next test shows.
        QCOMPARE(app.stack().stateAt(1), pet);
    }

    void tasksAndShopBack_openANewPetPageOnTop_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tasks") << QStringLiteral("Tasks");
        QTest::newRow("shop") << QStringLiteral("Shop");
    }

    void tasksAndShopBack_openANewPetPageOnTop()
    {
        QFETCH(QString, screen);
        AppFixture app;
        app.logIn();
        toolkit::PageState* firstPet = app.stack().stateAt(1);

        app.press(screen);
        app.press(QStringLiteral("Back"));

        // From the bottom: login, first pet page, task or shop page, new pet page. Back on these
        // two screens adds a page, so the stack grows with each round trip.
        QCOMPARE(app.stack().depth(), std::size_t(4));
        QVERIFY(app.topIs<AnimalPage>());
        QVERIFY(app.stack().stateAt(3) != firstPet);
        // The first pet page is still in its place, covered and not replaced.
        QCOMPARE(app.stack().stateAt(1), firstPet);

        // Popping the new pet page reveals the task or shop page below.
        app.press(QStringLiteral("Back"));
        QCOMPARE(app.stack().depth(), std::size_t(3));
        QVERIFY(screen == QLatin1String("Tasks") ? app.topIs<TaskPage>() : app.topIs<ShopPage>());
    }

    void coveredPages_holdNoWidgets()
    {
        AppFixture app;
        app.visitEveryScreen();

        // Guards the check below: with seven pages on the stack, six of them covered, a single
        // child widget means something.
        QCOMPARE(app.stack().depth(), std::size_t(7));
        // Only the top page may have a view. Counting direct children is enough, since a page's
        // other widgets sit inside its view.
        QCOMPARE(app.stack().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 qsizetype(1));
    }

    void everyControl_hasAnAccessibleNameAndTakesKeyboardFocus()
    {
        AppFixture app;
        // QVERIFY and QCOMPARE leave a failing function with a plain return, so the lambda has to
        // return nothing. A failure ends this one call, and Qt Test still counts the whole test as
        // failed.
        const auto check = [&] {
            const auto areas = app.view()->findChildren<toolkit::TapArea*>();
            // Without this, a page on which no control was found would pass, as the loop would
            // have nothing to look at.
            QVERIFY(!areas.isEmpty());
            for (const toolkit::TapArea* area : areas) {
                QVERIFY(!area->accessibleName().isEmpty());
                // StrongFocus takes the focus by Tab as well as by click, so a player without a
                // mouse can reach the control.
                QCOMPARE(area->focusPolicy(), Qt::StrongFocus);
            }
            for (const QLineEdit* edit : app.view()->findChildren<QLineEdit*>())
                QVERIFY(!edit->accessibleName().isEmpty());
        };
        check();
        app.press(QStringLiteral("Don't have an account?"));
        check();
        // logIn() fills in the login form, so that page has to be on top again first.
        app.press(QStringLiteral("Back"));
        app.logIn();
        check();
        for (const char* screen : {"FAQs", "Tasks", "Shop"}) {
            app.press(QString::fromLatin1(screen));
            check();
            // Popped directly and not by pressing "Back", which on the task and shop pages would
            // open another pet page. This way each round starts from the same one.
            app.stack().pop();
            settle();
        }
    }
};

QTEST_MAIN(NavigationTest)
#include "tst_navigation.moc"
