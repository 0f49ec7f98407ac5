// SPDX-License-Identifier: MIT

#include "tests/support/accessibility_events.h"
#include "tests/support/widget_queries.h"
#include "toolkit/accessibility.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTest>
#include <QVBoxLayout>

using namespace toolkit;

namespace {

const QString notice = QStringLiteral("Entry. Type your name.");

// A page whose focus opens in a field, as a form's does.
QWidget* formPage()
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(field);
    field->setFocus();
    setPageAnnouncement(view, QStringLiteral("Entry"), QStringLiteral("Type your name."));
    addPageNotice(view);
    return view;
}

// A window holding a status line that shows `text`, not yet shown.
struct StatusLineWindow
{
    explicit StatusLineWindow(const QString& text) : line(new QLabel(&window))
    {
        makeStatusLine(line);
        setStatusText(line, text, StatusChange::Quiet);
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QWidget window;
    QLabel* line;
};

} // namespace

class AnnouncementsTest : public QObject
{
    Q_OBJECT

private slots:
    // A screen reader is not listening to a program until its window opens,
    // so the notice of the first page waits for that.
    void notice_ofTheFirstPage_waitsForTheWindowToOpen()
    {
        AccessibilityEvents heard;
        QWidget window;
        (new QVBoxLayout(&window))->addWidget(formPage());
        window.show();
        QVERIFY(!window.isActiveWindow());
        QCOMPARE(heard.spoken(), QStringList{});

        QVERIFY(QTest::qWaitForWindowActive(&window));
        settle();
        QCOMPARE(heard.spoken(), QStringList{notice});
    }

    // A page that opens in an open window says its notice at once, and only
    // once: coming back to the window later, or the page showing again as a
    // window does when it is restored, says it no more.
    void notice_ofAPageOpenedLater_speaksAtOnceAndOnlyOnce()
    {
        AccessibilityEvents heard;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QWidget* page = formPage();
        column->addWidget(page);
        page->show();
        QCOMPARE(heard.spoken(), QStringList{notice});

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QShowEvent shownAgain;
        QApplication::sendEvent(page, &shownAgain);
        settle();
        QCOMPARE(heard.spoken(), QStringList{notice});
    }

    // A status line speaks each new message once, and only one a user can
    // see; an empty line is hidden and says nothing, not even its role.
    void statusLine_speaksEachShownMessageOnce_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("spoken");
        const QString working = QStringLiteral("Working\u2026");
        QTest::newRow("a message after an empty line")
            << QString() << working << true << QStringList{working};
        QTest::newRow("a message after another")
            << QStringLiteral("Refused.") << working << true << QStringList{working};
        QTest::newRow("emptied") << working << QString() << true << QStringList{};
        QTest::newRow("on a page not shown") << QString() << working << false << QStringList{};
        QTest::newRow("on a page not shown, after another")
            << QStringLiteral("Refused.") << working << false << QStringList{};
    }
    void statusLine_speaksEachShownMessageOnce()
    {
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QStringList, spoken);

        AccessibilityEvents heard;
        StatusLineWindow page(before);
        if (shown)
            QVERIFY(page.show());
        QCOMPARE(page.line->isVisible(), shown && !before.isEmpty());
        heard.clear();

        setStatusText(page.line, text, StatusChange::Announced);
        QCOMPARE(heard.spoken(), spoken);
        QCOMPARE(page.line->text(), text);
        QCOMPARE(page.line->isVisible(), shown && !text.isEmpty());
    }

    // A line that shows with its page is read out with it: an old message
    // again, an empty line not at all.
    void statusLine_showingWithItsPage_saysOnlyAMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spoken");
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("an old message")
            << QStringLiteral("Refused.") << QStringList{QStringLiteral("Refused.")};
    }
    void statusLine_showingWithItsPage_saysOnlyAMessage()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, spoken);

        AccessibilityEvents heard;
        StatusLineWindow page(text);
        QCOMPARE(heard.spoken(), QStringList{});
        QVERIFY(page.show());
#ifdef Q_OS_WIN
        // UI Automation drops showing events: Narrator reads a page's
        // lines when the user moves to them.
        spoken.clear();
#endif
        QCOMPARE(heard.spoken(), spoken);
    }
};

QTEST_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
