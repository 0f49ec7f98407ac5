// SPDX-License-Identifier: MIT

#include "app/console.h"

#include <QTest>

Q_DECLARE_METATYPE(StdoutKind)
Q_DECLARE_METATYPE(ConsoleAction)

class ConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void chooseConsoleAction_attachesOnlyWithoutUsableStdout_data();
    void chooseConsoleAction_attachesOnlyWithoutUsableStdout();
};

void ConsoleTest::chooseConsoleAction_attachesOnlyWithoutUsableStdout_data()
{
    QTest::addColumn<StdoutKind>("kind");
    QTest::addColumn<ConsoleAction>("expected");

    // `quillabee > log.txt` and `quillabee | more` must keep their redirect.
    QTest::newRow("file") << StdoutKind::File << ConsoleAction::Keep;
    QTest::newRow("pipe") << StdoutKind::Pipe << ConsoleAction::Keep;
    QTest::newRow("console") << StdoutKind::Console << ConsoleAction::Keep;
    // Started from cmd, a windowed program has no handle at all.
    QTest::newRow("none") << StdoutKind::None << ConsoleAction::AttachParentConsole;
}

void ConsoleTest::chooseConsoleAction_attachesOnlyWithoutUsableStdout()
{
    QFETCH(StdoutKind, kind);
    QFETCH(ConsoleAction, expected);
    QCOMPARE(chooseConsoleAction(kind), expected);
}

QTEST_APPLESS_MAIN(ConsoleTest)
#include "tst_console.moc"
