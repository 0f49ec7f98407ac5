// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"
#include "accounts/account_database.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace accounts;

using namespace AccountTestSupport;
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

    void registerAccount_sameEmailFromTwoProcesses_exactlyOneWins_data();
    void registerAccount_sameEmailFromTwoProcesses_exactlyOneWins();
    void registerAccount_killedAtRandomMoments_keepsEveryAnsweredAccount();
    void registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts_data();
    void registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts();
    void request_whileAnotherConnectionOfThisProcessWrites_keepsItsLock();
    void open_whileAnotherProcessCommits_isNeverUnavailable();
    void restore_afterAKillAtARandomMoment_losesNoAccount_data();
    void restore_afterAKillAtARandomMoment_losesNoAccount();

private:
    QString databasePath() const { return m_folder->filePath("accounts.sqlite3"); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

// Starts the helper. Under Wine, after a helper was killed, starting the next
// one now and then fails at once and works a moment later, which is Wine's
// doing and no store's: there a start is tried three times.
static bool startHelper(QProcess& helper, const QStringList& arguments)
{
#ifdef Q_OS_WIN
    constexpr int tries = 3;
#else
    constexpr int tries = 1;
#endif
    for (int attempt = 1; attempt <= tries; ++attempt) {
        helper.start(helperPath, arguments);
        if (helper.waitForStarted())
            return true;
        qWarning("the helper did not start (try %d of %d): %s", attempt, tries,
                 qPrintable(helper.errorString()));
        QTest::qWait(1000);
    }
    return false;
}

void AccountStoreProcessesTest::init()
{
    QVERIFY(QFileInfo(helperPath).isExecutable());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void AccountStoreProcessesTest::registerAccount_sameEmailFromTwoProcesses_exactlyOneWins_data()
{
    QTest::addColumn<bool>("lookalike");
    QTest::addColumn<QString>("refusal");

    // Alternate the case so the unique key, not the typed text, decides.
    QTest::newRow("same e-mail in other case") << false << "This e-mail is already registered.";
    // Two l for two digits one: no key is unique, so the lookalike must be
    // found in the transaction that inserts.
    QTest::newRow("lookalike e-mail")
        << true
        << "This e-mail address looks like one that is already registered, so the two could be "
           "mistaken for each other. Please use another address.";
}

void AccountStoreProcessesTest::registerAccount_sameEmailFromTwoProcesses_exactlyOneWins()
{
    QFETCH(bool, lookalike);
    QFETCH(QString, refusal);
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
        const QByteArray email = QByteArray("biller-") + QByteArray::number(round) + "@example.org";
        first.write(email + '\n');
        second.write((lookalike ? QByteArray(email).replace("ll", "11") : email.toUpper()) + '\n');
        // Both sent before either answer is read: QProcess writes only when
        // asked to wait.
        QVERIFY(first.waitForBytesWritten(5000));
        QVERIFY(second.waitForBytesWritten(5000));
        const QStringList answers = {readLine(first), readLine(second)};
        QCOMPARE(answers.count("accepted"), 1);
        QCOMPARE(answers.count(refusal), 1);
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
        QVERIFY(startHelper(helper, {"crash", databasePath(), QString("r%1").arg(rounds)}));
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

    // The store first, since the last kill may have left a journal that only
    // a connection that may write can play back.
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    for (const QString& email : std::as_const(answered)) {
        const QString password = "password-" + email.section(u'-', 1).section(u'@', 0, 0);
        QVERIFY2(signIn(store, email, password).accepted, qPrintable(email));
    }
    QCOMPARE(integrityCheck(databasePath()), "ok");
}

void AccountStoreProcessesTest::
    registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts_data()
{
    QTest::addColumn<bool>("smallFileSystem");

    // SQLite tells a full file system (ENOSPC) by a code of its own; a file
    // size limit (EFBIG) it reports as a failed write, with the cause left in
    // the file's error number.
    QTest::newRow("file size limit") << false;
    QTest::newRow("full file system") << true;
}

void AccountStoreProcessesTest::registerAccount_diskFull_answersUnavailableAndKeepsEarlierAccounts()
{
#ifndef Q_OS_UNIX
    QSKIP("A full disk is made with a POSIX file size limit or a small tmpfs");
#else
    QFETCH(bool, smallFileSystem);
    QString folder = m_folder->path();
    struct Unmount
    {
        QString at;
        ~Unmount()
        {
            if (!at.isEmpty())
                QProcess::execute("umount", {at});
        }
    } unmount;
    if (smallFileSystem) {
        folder = m_folder->filePath("small");
        QVERIFY(QDir().mkpath(folder));
        if (QProcess::execute("mount",
                              {"-t", "tmpfs", "-o", "size=96k,mode=0700", "tmpfs", folder}) != 0)
            QSKIP("Needs to mount a tmpfs, which takes root");
        unmount.at = folder;
    }
    const QString database = folder + "/accounts.sqlite3";
    {
        AccountStore creator(database, PasswordHashLimits::lowest());
        QVERIFY(registerAccount(creator, "Ada", "ada@example.org", "password").accepted);
    }
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 maxFileBytes = smallFileSystem ? qint64(1) << 30 : 64 * 1024;
    helper.start(helperPath, {"full", database, QString::number(maxFileBytes)});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    QStringList lines = completeLines(helper.readAllStandardOutput());
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.takeLast(), QString("refused: The disk that holds %1 is full. Please free "
                                       "some space on it.")
                                   .arg(QDir::toNativeSeparators(folder)));
    QVERIFY(!lines.isEmpty());

    AccountStore store(database, PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);
    for (const QString& email : std::as_const(lines)) {
        const QString password = "password-" + email.section(u'-', 1).section(u'@', 0, 0);
        QVERIFY2(signIn(store, email, password).accepted, qPrintable(email));
    }
    QCOMPARE(integrityCheck(database), "ok");
#endif
}

// A server has a connection per hashing worker. One of them looks at the
// journal that another is writing, as every request does: the writer keeps
// its lock, so no other program can write meanwhile or play that journal
// back as one a kill left.
void AccountStoreProcessesTest::request_whileAnotherConnectionOfThisProcessWrites_keepsItsLock()
{
    {
        AccountStore creator(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(creator, "Ada", "ada@example.org", "password").accepted);
    }
    AccountDatabase looker(databasePath(), PasswordHashLimits::lowest(), std::chrono::seconds(10));
    qint64 accounts = 0;
    QCOMPARE(looker.countAccounts(accounts), AccountResult::Accepted);

    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &writer,
                             SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    struct Close
    {
        sqlite3* database;
        ~Close() { sqlite3_close(database); }
    } close{writer};
    QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE accounts SET name = 'Ada Lovelace'",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY(QFileInfo(databasePath() + "-journal").size() > 0);

    QCOMPARE(looker.countAccounts(accounts), AccountResult::Accepted);
    QCOMPARE(accounts, 1);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(startHelper(probe, {"probe", databasePath()}));
    QCOMPARE(readLine(probe), "locked");
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
}

// A program that opens the store while another commits, as a game or an
// operator's command beside a server taking sign-ups, meets that program's
// journal in every state a commit leaves it in for a moment: being written,
// whole, being deleted. None of them is a reason to turn the player away.
// Bounded by count and by time; the failures go to the log.
void AccountStoreProcessesTest::open_whileAnotherProcessCommits_isNeverUnavailable()
{
    {
        AccountStore creator(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(creator, "Ada", "ada@example.org", "password").accepted);
    }
    QProcess committer;
    committer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(startHelper(committer, {"commit", databasePath()}));
    QCOMPARE(readLine(committer), "ready");

    const int wantedOpens = 1000;
    const qint64 timeBudgetMs = 15000;
    QElapsedTimer clock;
    clock.start();
    int opens = 0;
    QStringList failures;
    while (opens < wantedOpens && clock.elapsed() < timeBudgetMs) {
        AccountDatabase database(databasePath(), PasswordHashLimits::lowest(),
                                 std::chrono::seconds(10));
        qint64 accounts = 0;
        if (database.countAccounts(accounts) != AccountResult::Accepted)
            failures.append(QString::number(int(database.problem())));
        ++opens;
    }
    committer.closeWriteChannel();
    const QString committed = readLine(committer);
    QVERIFY(committer.waitForFinished(30000));
    qInfo("%d opens beside %s commits: %lld unavailable (problems %s)", opens,
          qPrintable(committed), qlonglong(failures.size()), qPrintable(failures.join(u' ')));
    QVERIFY(opens >= 100);
    QVERIFY(committed.toInt() > 0);
    QCOMPARE(failures, QStringList());
}

enum class Restore { WithTheCommand, ByHandAsTheReadmeSays, FileAloneBesideWhatTheKillLeft };
Q_DECLARE_METATYPE(Restore)

void AccountStoreProcessesTest::restore_afterAKillAtARandomMoment_losesNoAccount_data()
{
    QTest::addColumn<Restore>("restore");
    QTest::addColumn<bool>("firstStart");

    QTest::newRow("command, after a kill among commits") << Restore::WithTheCommand << false;
    QTest::newRow("by hand, after a kill among commits") << Restore::ByHandAsTheReadmeSays << false;
    QTest::newRow("file alone, after a kill among commits")
        << Restore::FileAloneBesideWhatTheKillLeft << false;
#ifndef Q_OS_WIN // see registerAccount_killedAtRandomMoments_keepsEveryAnsweredAccount
    QTest::newRow("command, after a kill in the first start") << Restore::WithTheCommand << true;
    QTest::newRow("by hand, after a kill in the first start")
        << Restore::ByHandAsTheReadmeSays << true;
    QTest::newRow("file alone, after a kill in the first start")
        << Restore::FileAloneBesideWhatTheKillLeft << true;
#endif
}

// A backup put back after a kill (the way a user would after a crash) keeps
// every account in it. Put back without the files the kill left being moved
// away, the store may instead refuse, leaving both as they are; it never
// plays them into the backup. QUILLABEE_KILL_ROUNDS sets the rounds (default
// 8); the loss count goes to the log.
void AccountStoreProcessesTest::restore_afterAKillAtARandomMoment_losesNoAccount()
{
    QFETCH(Restore, restore);
    QFETCH(bool, firstStart);
    const int rounds = qEnvironmentVariableIsSet("QUILLABEE_KILL_ROUNDS")
                           ? qEnvironmentVariableIntValue("QUILLABEE_KILL_ROUNDS")
                           : 8;
    const QString backup = m_folder->filePath("backup.sqlite3");
    {
        const QString source = m_folder->filePath("source/accounts.sqlite3");
        AccountStore store(source, PasswordHashLimits::lowest());
        for (int i = 0; i < 5; ++i)
            QVERIFY(registerAccount(store, "Kept", QString("kept-%1@example.org").arg(i),
                                    QString("password-%1").arg(i))
                        .accepted);
        QVERIFY(AccountBackup::backUp(source, backup).succeeded);
    }
    const QList<StoredAccount> backedUp = storedAccounts(backup);
    QCOMPARE(backedUp.size(), 5);

    int lost = 0;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString live = folder.filePath("live/accounts.sqlite3");
        if (!firstStart) {
            AccountStore store(live, PasswordHashLimits::lowest());
            QVERIFY(registerAccount(store, "Live", "live@example.org", "password").accepted);
        }
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QVERIFY(startHelper(helper, {"crash", live, "k"}));
        if (!firstStart) {
            while (!helper.canReadLine())
                QVERIFY2(helper.waitForReadyRead(30000), "the helper never answered");
        }
        helper.waitForFinished(QRandomGenerator::global()->bounded(firstStart ? 60 : 30));
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));

        // A kill in the first moments may come before the folder is made.
        QVERIFY(QDir().mkpath(QFileInfo(live).path()));
        const QDir liveFolder = QFileInfo(live).dir();
        switch (restore) {
        case Restore::WithTheCommand: {
            const BackupOutcome outcome = AccountBackup::restore(live, backup);
            QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
            break;
        }
        case Restore::ByHandAsTheReadmeSays: {
            // Every file whose name begins with the file's own moves away.
            QVERIFY(QDir(folder.path()).mkdir("aside"));
            for (const QString& name :
                 liveFolder.entryList({"accounts.sqlite3*"}, QDir::Files | QDir::Hidden))
                QVERIFY(QFile::rename(liveFolder.filePath(name), folder.filePath("aside/" + name)));
            QVERIFY(QFile::copy(backup, live));
            break;
        }
        case Restore::FileAloneBesideWhatTheKillLeft:
            QFile::remove(live);
            QVERIFY(QFile::copy(backup, live));
            break;
        }
        const QByteArray restoredBytes = fileBytes(live);
        AccountStore store(live, PasswordHashLimits::lowest());
        const auto answer = signIn(store, "kept-0@example.org", "password-0");
        if (!answer.accepted && restore == Restore::FileAloneBesideWhatTheKillLeft &&
            answer.message.startsWith("A journal beside the account file in")) {
            // Refused, with the backup as it was put back.
            QCOMPARE(fileBytes(live), restoredBytes);
            ++refused;
            continue;
        }
        QVERIFY2(answer.accepted, qPrintable(answer.message));
        const QList<StoredAccount> now = storedAccounts(live);
        if (now.size() != backedUp.size() || now.last() != backedUp.last())
            ++lost;
        for (int i = 1; i < 5; ++i) {
            if (!signIn(store, QString("kept-%1@example.org").arg(i), QString("password-%1").arg(i))
                     .accepted)
                ++lost;
        }
    }
    qInfo("%d rounds: %d with an account lost, %d refused as put back beside a foreign journal",
          rounds, lost, refused);
    QCOMPARE(lost, 0);
}

QTEST_GUILESS_MAIN(AccountStoreProcessesTest)
#include "tst_account_store_processes.moc"
