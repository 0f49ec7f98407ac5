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

    // A status line speaks only a message a user can see.
    void statusLine_announce_speaksOnlyAShownMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("spoken");
        QTest::newRow("a message") << QStringLiteral("Working\u2026") << true
                                   << QStringList{QStringLiteral("Working\u2026")};
        QTest::newRow("empty") << QString() << true << QStringList{};
        QTest::newRow("on a page not shown")
            << QStringLiteral("Working\u2026") << false << QStringList{};
    }
    void statusLine_announce_speaksOnlyAShownMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QStringList, spoken);

        QWidget window;
        auto* line = new QLabel(&window);
        makeStatusLine(line);
        if (shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        AccessibilityEvents heard;
        line->setText(text);
        announceStatus(line);
        QCOMPARE(heard.spoken(), spoken);
    }
};

QTEST_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
