// SPDX-License-Identifier: MIT

#include "accounts/account_messages.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace accounts;

using namespace AccountTestSupport;
namespace Messages = AccountMessages;

namespace {

const QString helperPath = QStringLiteral(ACCOUNT_STORE_HELPER);

QString readLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return QStringLiteral("(no answer from the helper)");
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Lines the helper finished writing; a line cut short by the kill is dropped.
// On Windows the helper's lines end in CR LF.
QStringList completeLines(const QByteArray& output)
{
    QStringList lines = QString::fromUtf8(output).split(u'\n');
    lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

class AccountStoreProcessesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void registerAccount_sameEmailFromTwoProcesses_exactlyOneWins();
    void registerAccount_killedAtRandomMoments_keepsEveryAnsweredAccount();
    void registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts();

private:
    QString databasePath() const { return m_folder->filePath("accounts.sqlite3"); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void AccountStoreProcessesTest::init()
{
    QVERIFY(QFileInfo(helperPath).isExecutable());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void AccountStoreProcessesTest::registerAccount_sameEmailFromTwoProcesses_exactlyOneWins()
{
    {
        AccountStore creator(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(creator, "Ada", "ada@example.org", "password").accepted);
    }
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(helperPath, {"race", databasePath()});
    }
    QCOMPARE(readLine(first), "ready");
    QCOMPARE(readLine(second), "ready");

    const int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the case so the unique key, not the typed text, decides.
        const QByteArray email = QByteArray("racer-") + QByteArray::number(round) + "@example.org";
        first.write(email + '\n');
        second.write(email.toUpper() + '\n');
        const QStringList answers = {readLine(first), readLine(second)};
        QCOMPARE(answers.count("accepted"), 1);
        QCOMPARE(answers.count(Messages::alreadyRegistered()), 1);
    }
    for (QProcess* process : {&first, &second}) {
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(30000));
        QCOMPARE(process->exitCode(), 0);
    }
    QCOMPARE(storedAccounts(databasePath()).size(), rounds + 1);
}

void AccountStoreProcessesTest::registerAccount_killedAtRandomMoments_keepsEveryAnsweredAccount()
{
    // Every fourth kill lands at a random moment after the start, often while
    // the file is being created or opened. The others wait for the helper's
    // first answer, then land at a random moment among its next commits, so
    // every such round has something to keep however fast the machine is.
    // Ends after enough rounds of both kinds, or when the time is up.
    const int wantedRounds = 60;
    const qint64 timeBudgetMs = 30000;
    QElapsedTimer clock;
    clock.start();
    QStringList answered;
    int rounds = 0;
    int roundsAfterAnAnswer = 0;
    while (rounds < wantedRounds && clock.elapsed() < timeBudgetMs) {
#ifdef Q_OS_WIN
        // Here the Windows build runs under Wine, where a process killed while
        // Wine is still setting it up can leave Wine unable to start others.
        const bool afterAnAnswer = true;
#else
        const bool afterAnAnswer = rounds % 4 != 0;
#endif
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(helperPath, {"crash", databasePath(), QString("r%1").arg(rounds)});
        QVERIFY(helper.waitForStarted());
        if (afterAnAnswer) {
            while (!helper.canReadLine())
                QVERIFY2(helper.waitForReadyRead(30000), "the helper never answered");
        }
        helper.waitForFinished(QRandomGenerator::global()->bounded(afterAnAnswer ? 30 : 100));
        QCOMPARE(helper.state(), QProcess::Running);
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        const QStringList lines = completeLines(helper.readAllStandardOutput());
        if (afterAnAnswer) {
            QVERIFY(!lines.isEmpty());
            ++roundsAfterAnAnswer;
        }
        answered += lines;
        ++rounds;
    }
    qInfo("%d rounds (%d after an answer), %lld accounts answered before their kill", rounds,
          roundsAfterAnAnswer, qlonglong(answered.size()));
    QVERIFY(rounds >= 12);

    QCOMPARE(integrityCheck(databasePath()), "ok");
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    for (const QString& email : std::as_const(answered)) {
        const QString password = "password-" + email.section(u'-', 1).section(u'@', 0, 0);
        QVERIFY2(signIn(store, email, password).accepted, qPrintable(email));
    }
}

void AccountStoreProcessesTest::registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts()
{
#ifndef Q_OS_UNIX
    QSKIP("A full disk is simulated with a POSIX file size limit");
#endif
    {
        AccountStore creator(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(creator, "Ada", "ada@example.org", "password").accepted);
    }
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(helperPath, {"full", databasePath(), QString::number(64 * 1024)});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    QStringList lines = completeLines(helper.readAllStandardOutput());
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.takeLast(),
             "refused: " + Messages::diskFull(QDir::toNativeSeparators(m_folder->path())));
    QVERIFY(!lines.isEmpty());

    QCOMPARE(integrityCheck(databasePath()), "ok");
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);
    for (const QString& email : std::as_const(lines)) {
        const QString password = "password-" + email.section(u'-', 1).section(u'@', 0, 0);
        QVERIFY2(signIn(store, email, password).accepted, qPrintable(email));
    }
}

QTEST_GUILESS_MAIN(AccountStoreProcessesTest)
#include "tst_account_store_processes.moc"
