// SPDX-License-Identifier: MIT

#pragma once

#include "app/account_access.h"
#include "app/animal_page.h"
#include "app/console.h"
#include "app/my_app.h"
#include "tests/app/model_fixture.h"
#include "tests/support/fake_accounts.h"
#include "tests/support/manual_timers.h"
#include "tests/support/widget_queries.h"
#include "toolkit/app_bar.h"
#include "toolkit/app_root.h"
#include "toolkit/page_stack.h"
#include "toolkit/tap_area.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>

// The whole game in a window, with accounts that answer when told (or the
// service given), a clock that moves when told and the console captured.
class AppFixture
{
public:
    explicit AppFixture(accounts::AccountService* service = nullptr)
    {
        resetModel();
        setAccountService(service ? service : &accounts);
        setConsoleCapture(&console);
        window = toolkit::AppWindow::create(MyApp().build());
        window->show();
        // Lets the first layout pass run, so that a test measures the page as
        // the user sees it even when it is the first test of its process.
        settle();
        // The offscreen screen is shorter than the design size, so the window
        // opened shrunk to it; the pages are tested at the size they are
        // drawn for, where nothing is scaled.
        window->resize(MyApp().build().windowSize);
        settle();
    }

    ~AppFixture()
    {
        window.reset();
        setConsoleCapture(nullptr);
        setAccountService(nullptr);
    }

    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    toolkit::PageStack& stack() const { return window->pageStack(); }
    QWidget* view() const { return stack().topView(); }
    template <typename Kind> bool topIs() const
    {
        return dynamic_cast<const Kind*>(&stack().topPage()) != nullptr;
    }

    // The control, field or text of the top page, as in tests/support.
    toolkit::TapArea* control(const QString& name) const { return findControl(view(), name); }
    QLineEdit* field(const QString& label) const { return findField(view(), label); }
    bool showsText(const QString& text) const { return ::showsText(view(), text); }
    QStringList shownTexts() const { return ::shownTexts(view()); }
    // The task cards of the top page, top to bottom.
    QStringList taskCardTexts() const
    {
        QStringList texts;
        for (const QLabel* label : view()->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral(" \nCoins: ")))
                texts << label->text();
        return texts;
    }
    toolkit::AppBar* appBar() const { return view()->findChild<toolkit::AppBar*>(); }

    // Clicks and lets the page stack drop what it covered.
    void press(const QString& name) const
    {
        toolkit::TapArea* area = control(name);
        QVERIFY2(area, qPrintable(QStringLiteral("no control named ") + name));
        QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
        settle();
    }
    void type(const QString& label, const QString& text) const
    {
        QLineEdit* edit = field(label);
        QVERIFY2(edit, qPrintable(QStringLiteral("no field labelled ") + label));
        QTest::keyClicks(edit, text);
    }
    void answer(bool accepted, const QString& message = {})
    {
        accounts.answerAll({accepted, message});
        settle();
    }
    // Logs in as an accepted user and lands on the first pet page.
    void logIn()
    {
        type(QStringLiteral("Email Address"), QStringLiteral("fox@example.com"));
        type(QStringLiteral("Password"), QStringLiteral("secret"));
        press(QStringLiteral("Login"));
        answer(true);
    }

    // Logs in, visits the tasks and the shop coming back through their back
    // arrows, and ends on the FAQ: login, pet, tasks, pet, shop, pet, FAQ.
    void visitEveryScreen()
    {
        logIn();
        for (const char* screen : {"Tasks", "Shop"}) {
            press(QString::fromLatin1(screen));
            press(QStringLiteral("Back"));
        }
        press(QStringLiteral("FAQs"));
    }

    ManualTimers clock;
    FakeAccounts accounts;
    std::string console;
    std::unique_ptr<toolkit::AppWindow> window;
};
