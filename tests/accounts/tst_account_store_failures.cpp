// SPDX-License-Identifier: MIT

#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace accounts;

using namespace AccountTestSupport;

namespace {

// Checks how AccountStore answers when its database file is damaged, misplaced, write-protected or
// locked by another connection. A table of rows pairs each kind of damage with a refusal text. The
// test body builds that damage in a fresh temporary folder, records the watched path, sends a
// sign-up and a sign-in, and then compares the path with the record. Rows that depend on file
// modes send their requests through a helper process instead. The locking tests hold a transaction
// open on a second connection and check the answer, the recovery after release and the time taken.
enum class Damage {
    RandomBytes,
    HeaderThenRandomBytes,
    CorruptPage,
    CorruptPageOfAnotherTable,
    ForeignBytesBesideLog,
    EmptyFileBesideLog,
    EmptyFileBesideJournal,
    NewerLayout,
    DirectoryInPlace,
    FolderIsAFile,
    FolderCannotBeMade,
    ReadOnlyFolder,
    ReadOnlyFile,
};

// Fills whole 32-bit words, so size should be a multiple of 4: 8192 gives 2048 words, while a
// remainder of up to three bytes would stay zero.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Opening with WriteOnly truncates first, so passing no bytes leaves an existing file in place
// with length zero. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class AccountStoreFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void unusableStore_saysWhy_andLeavesFileAlone_data();
    void unusableStore_saysWhy_andLeavesFileAlone();
    void lockedStore_answersBusy_untilReleased();
    void lockHeldBriefly_signUpWaitsAndSucceeds();
    void lockHeldLong_refusalComesAfterOneBusyTimeout();
};

namespace {

// Mode 0555: everyone may list and enter, nobody may write. Adding WriteOwner, as done for the
// temporary folder, gives 0755, which lets another user pass through to the paths below.
const auto readOnlyForAll = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

QString folderOf(const QString& databasePath)
{
    return QDir::toNativeSeparators(QFileInfo(databasePath).absolutePath());
}

// Creates accounts ada0 up to ada(count - 1). The store lives only inside this function, so it is
// gone before a caller alters the file. A failing QVERIFY returns from this helper only, not from
// the test that called it.
void registerSome(const QString& databasePath, int count)
{
    AccountStore store(databasePath, PasswordHashLimits::lowest());
    for (int i = 0; i < count; ++i) {
        QVERIFY(registerAccount(store, "Ada", QString("ada%1@example.org").arg(i), "password")
                    .accepted);
    }
}

// A write-ahead log holding every page of a sound store, as a kill could
// leave one behind in older versions of the game.
QByteArray logOfEveryPage(const QString& databasePath)
{
    registerSome(databasePath, 3);
    RawConnection connection(databasePath);
    // Automatic checkpoints are off so that the pages VACUUM rewrites stay in the log instead of
    // moving into the database.
    if (!connection.execute("PRAGMA journal_mode = WAL") ||
        !connection.execute("PRAGMA wal_autocheckpoint = 0") || !connection.execute("VACUUM"))
        return {};
    // Read while the connection is still open, because SQLite checkpoints and deletes the log when
    // the last connection closes. Callers therefore have to write the returned bytes back beside
    // the file themselves.
    return fileBytes(databasePath + "-wal");
}

#ifdef Q_OS_UNIX
// Root ignores file modes, so the tests that need them run the store as the
// user nobody, in files that user owns.
void giveToNobody(const QString& path)
{
    // Without root nothing changes hands: the files already belong to the user running the test,
    // and file modes apply to that user.
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
}
#endif

// Pages count from 1 and are taken to be 4096 bytes, so page 2 covers offsets 4096 to 8191. The
// file keeps its length and only that page's content changes.
void corruptPage(const QString& databasePath, int page)
{
    QByteArray bytes = fileBytes(databasePath);
    QVERIFY(bytes.size() >= page * 4096);
    bytes.replace((page - 1) * 4096, 4096, randomBytes(4096));
    QVERIFY(writeFile(databasePath, bytes));
}

} // namespace

void AccountStoreFailuresTest::unusableStore_saysWhy_andLeavesFileAlone_data()
{
    // Names and types must match the QFETCH calls in the test, and each row streams its values in
    // this column order.
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("message"); // %1: the folder

    const QString damaged = "The account file in %1 is damaged and has been left as it is. Put "
                            "back a backup, or move it and the files named like it away to start "
                            "with no accounts.";
    const QString unmatchedLog =
        "A journal beside the account file in %1 may not be its own, so both "
        "have been left as they are. If you put back a backup, move the other "
        "files named like it away.";
    const QString cannotOpen = "The account file in %1 cannot be opened. Please check that folder.";
    const QString noPermission =
        "The account file in %1 is read-only, or this user may not change it. Please check the "
        "permissions of that folder and its files.";

    QTest::newRow("random bytes") << Damage::RandomBytes << damaged;
    QTest::newRow("SQLite header, then random bytes") << Damage::HeaderThenRandomBytes << damaged;
    QTest::newRow("accounts file with a corrupt page") << Damage::CorruptPage << damaged;
    QTest::newRow("corrupt page that a sign-up does not read")
        << Damage::CorruptPageOfAnotherTable << damaged;
    QTest::newRow("foreign bytes beside a left-over log")
        << Damage::ForeignBytesBesideLog << unmatchedLog;
    QTest::newRow("empty file beside a left-over log")
        << Damage::EmptyFileBesideLog << unmatchedLog;
    QTest::newRow("empty file beside a left-over journal")
        << Damage::EmptyFileBesideJournal << damaged;
    QTest::newRow("file from a newer version")
        << Damage::NewerLayout
        << "The account file in %1 was made by a newer version of tst_account_store_failures. "
           "Please sign in with that version; this one leaves the file as it is.";
    QTest::newRow("directory where the file goes") << Damage::DirectoryInPlace << cannotOpen;
    QTest::newRow("file where the folder goes") << Damage::FolderIsAFile << cannotOpen;
    QTest::newRow("folder that cannot be made") << Damage::FolderCannotBeMade << noPermission;
    QTest::newRow("read-only folder") << Damage::ReadOnlyFolder << noPermission;
    QTest::newRow("read-only file") << Damage::ReadOnlyFile << noPermission;
}

void AccountStoreFailuresTest::unusableStore_saysWhy_andLeavesFileAlone()
{
    QFETCH(Damage, damage);
    QFETCH(QString, message);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString databasePath = folder.filePath("accounts.sqlite3");
    QString watchedPath = databasePath; // the file that must stay byte for byte
    // Set by the cases that rest on file modes; it sends the requests through the helper process
    // instead of a store in this one.
    bool unprivileged = false;
    bool readable = false; // a sign-in, which only reads, still answers

    switch (damage) {
    case Damage::RandomBytes:
        QVERIFY(writeFile(databasePath, randomBytes(8192)));
        break;
    case Damage::HeaderThenRandomBytes:
        // The literal's 15 characters and its terminating zero make up the 16-byte SQLite
        // signature. Dropping 16 random bytes keeps the total at 8192.
        QVERIFY(
            writeFile(databasePath, QByteArray("SQLite format 3", 16) + randomBytes(8192).mid(16)));
        break;
    case Damage::CorruptPage:
        registerSome(databasePath, 40);
        // Page 1 holds the file header and the schema table, so with page 2 damaged the file still
        // starts like a sound database.
        corruptPage(databasePath, 2);
        break;
    case Damage::CorruptPageOfAnotherTable: {
        registerSome(databasePath, 40);
        // The root page depends on how the tables were created, so it is looked up. A failed
        // lookup converts to 0, which the check below rejects along with page 1. The temporary
        // connection ends with this statement, before the page is overwritten.
        const int page = RawConnection(databasePath)
                             .value("SELECT rootpage FROM sqlite_schema"
                                    " WHERE name = 'displaced_accounts'")
                             .toInt();
        QVERIFY(page > 1);
        corruptPage(databasePath, page);
        break;
    }
    case Damage::ForeignBytesBesideLog: {
        const QByteArray log = logOfEveryPage(databasePath);
        QVERIFY(!log.isEmpty());
        // The random content takes the length of the real file, which is read before writeFile
        // truncates it. The log goes back afterwards, so it now sits beside a file it does not
        // belong to.
        QVERIFY(writeFile(databasePath, randomBytes(int(fileBytes(databasePath).size()))));
        QVERIFY(writeFile(databasePath + "-wal", log));
        break;
    }
    case Damage::EmptyFileBesideJournal: {
        // A journal that a kill left while the file still had pages, which
        // SQLite would delete beside an empty file.
        registerSome(databasePath, 3);
        {
            RawConnection killed(databasePath);
            QVERIFY(killed.execute("PRAGMA synchronous = OFF; BEGIN IMMEDIATE;"
                                   " UPDATE accounts SET name = 'Changed'"));
            // The copy has to be made inside the open transaction, since ROLLBACK removes the
            // journal. That removal also frees the name for the rename below, as QFile::rename
            // does not overwrite.
            QVERIFY(QFile::copy(databasePath + "-journal", databasePath + ".kept"));
            QVERIFY(killed.execute("ROLLBACK"));
        }
        QVERIFY(QFile::rename(databasePath + ".kept", databasePath + "-journal"));
        QVERIFY(writeFile(databasePath, {}));
        // The database is already empty here, so the journal is the file whose content could be
        // lost.
        watchedPath = databasePath + "-journal";
        break;
    }
    case Damage::EmptyFileBesideLog: {
        const QByteArray log = logOfEveryPage(databasePath);
        QVERIFY(!log.isEmpty());
        QVERIFY(writeFile(databasePath, {}));
        QVERIFY(writeFile(databasePath + "-wal", log));
        // With the database emptied, the log holds the only copy of the accounts, so it is the
        // file to watch.
        watchedPath = databasePath + "-wal";
        break;
    }
    case Damage::NewerLayout: {
        // With a write-ahead log, which a version that went on to open it
        // would take away, and with it change the file.
        RawConnection connection(databasePath);
        // SQLite keeps both the journal mode and user_version in the file header, so they outlast
        // this connection, which closes at the end of the case.
        QVERIFY(connection.execute("PRAGMA journal_mode = WAL; CREATE TABLE accounts (x);"
                                   " PRAGMA user_version = 99"));
        break;
    }
    case Damage::DirectoryInPlace:
        QVERIFY(QDir().mkpath(databasePath));
        break;
    case Damage::FolderIsAFile:
        watchedPath = folder.filePath("data");
        // The parent in this path is a regular file, so no folder can be created there.
        databasePath = watchedPath + "/accounts.sqlite3";
        QVERIFY(writeFile(watchedPath, "a file where the store expects a folder"));
        break;
    case Damage::FolderCannotBeMade:
#ifndef Q_OS_UNIX
        QSKIP("A folder that cannot be written to is made with POSIX permissions");
#else
        databasePath = folder.filePath("locked/new/accounts.sqlite3");
        watchedPath = folder.filePath("locked");
        QVERIFY(QDir().mkpath(watchedPath));
        // QTemporaryDir creates its folder for the owner alone. Opening it to others lets the
        // unprivileged helper reach "locked", so that the refusal comes from that folder and not
        // from its parent.
        QVERIFY(QFile::setPermissions(folder.path(), readOnlyForAll | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(watchedPath, readOnlyForAll));
        unprivileged = true;
#endif
        break;
    case Damage::ReadOnlyFolder:
#ifndef Q_OS_UNIX
        QSKIP("A read-only folder is made with POSIX permissions; Windows needs ACLs");
#else
        // The user's own, so that only its mode says no.
        databasePath = folder.filePath("locked/accounts.sqlite3");
        watchedPath = folder.filePath("locked");
        QVERIFY(QDir().mkpath(watchedPath));
        giveToNobody(watchedPath);
        QVERIFY(QFile::setPermissions(folder.path(), readOnlyForAll | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(watchedPath, QFile::ReadOwner | QFile::ExeOwner));
        unprivileged = true;
#endif
        break;
    case Damage::ReadOnlyFile: {
#ifndef Q_OS_UNIX
        QSKIP("A read-only file for another user is made with POSIX permissions");
#else
        // In a folder of the user's own, so that only the file says no.
        databasePath = folder.filePath("own/accounts.sqlite3");
        watchedPath = databasePath;
        // Nothing here creates "own" first, so the sign-up succeeds only if the store makes the
        // folder. This has to come before the ownership and mode changes, which would otherwise
        // get in its way.
        registerSome(databasePath, 1);
        giveToNobody(folder.filePath("own"));
        giveToNobody(databasePath);
        QVERIFY(QFile::setPermissions(folder.path(), readOnlyForAll | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(databasePath, QFile::ReadOwner));
        unprivileged = true;
        readable = true;
#endif
        break;
    }
    }
    // Taken after the switch, once the damage is complete and watchedPath is final. The expected
    // message also waits until here, because some cases move databasePath to another folder.
    const QByteArray bytesBefore = fileBytes(watchedPath);
    const bool wasDirectory = QFileInfo(watchedPath).isDir();
    const QString expected = message.arg(folderOf(databasePath));

    if (unprivileged) {
        // Root ignores file permissions, so the store runs in a helper that
        // gives up root first.
        QProcess helper;
        // Error output is passed through to the test's own, so standard output holds just the two
        // answer lines compared below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(ACCOUNT_STORE_HELPER), {"unprivileged", databasePath});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        // The sign-up answer comes first, then the sign-in answer. For a readable file the second
        // line is an ordinary mismatch, which shows that the store did look up the account instead
        // of refusing.
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()),
                 expected + '\n' +
                     (readable ? "That e-mail and password do not match an account." : expected) +
                     '\n');
    } else {
        AccountStore store(databasePath, PasswordHashLimits::lowest());
        const auto registered = registerAccount(store, "Ada", "new@example.org", "password");
        QCOMPARE(registered.message, expected);
        QVERIFY(!registered.accepted);
        // Uses the same store after the refused sign-up, so a failed first request must not change
        // the answer to the next one.
        const auto signedIn = signIn(store, "ada1@example.org", "password");
        QCOMPARE(signedIn.message, expected);
        QVERIFY(!signedIn.accepted);
    }

    QVERIFY(QFileInfo::exists(watchedPath));
    QCOMPARE(QFileInfo(watchedPath).isDir(), wasDirectory);
    QCOMPARE(fileBytes(watchedPath), bytesBefore);
    // A directory has no content of its own to compare, so it must still be empty: the store may
    // not leave a database, journal or subfolder in it.
    if (wasDirectory)
        QVERIFY(QDir(watchedPath).isEmpty());
    // Gives the owner full access again before QTemporaryDir removes the tree.
    QFile::setPermissions(watchedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void AccountStoreFailuresTest::lockedStore_answersBusy_untilReleased()
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString databasePath = folder.filePath("accounts.sqlite3");
    // The short timeout keeps each expected refusal to a fraction of a second. This store has
    // already opened the file when the lock is taken, while the one below meets the lock on its
    // first use.
    AccountStore running(databasePath, PasswordHashLimits::lowest(), 200ms);
    QVERIFY(registerAccount(running, "Ada", "ada@example.org", "password").accepted);

    RawConnection otherProcess(databasePath);
    // IMMEDIATE takes the write lock at once, without waiting for a first write.
    QVERIFY(otherProcess.execute("BEGIN IMMEDIATE"));
    {
        AccountStore starting(databasePath, PasswordHashLimits::lowest(), 200ms);
        QCOMPARE(
            registerAccount(starting, "Bob", "bob@example.org", "password").message,
            QString("Another program is using the account file. Please try again in a moment."));
        QCOMPARE(
            registerAccount(running, "Bob", "bob@example.org", "password").message,
            QString("Another program is using the account file. Please try again in a moment."));
        // Readers are not blocked by a writer in WAL mode.
        QVERIFY(signIn(running, "ada@example.org", "password").accepted);

        QVERIFY(otherProcess.execute("ROLLBACK"));
        // The store that was refused now succeeds without being created anew, so a busy answer
        // must not be remembered as a lasting failure. The sign-in after it shows that the other
        // store sees the new account.
        QCOMPARE(registerAccount(starting, "Bob", "bob@example.org", "password").message,
                 QString("Your account is ready."));
        QVERIFY(signIn(running, "bob@example.org", "password").accepted);
    }
}

// Another copy of the game writing for a moment is no reason to refuse: the
// store waits for the lock, up to its busy timeout.
void AccountStoreFailuresTest::lockHeldBriefly_signUpWaitsAndSucceeds()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString databasePath = folder.filePath("accounts.sqlite3");
    AccountStore store(databasePath, PasswordHashLimits::lowest());
    QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);

    RawConnection otherProcess(databasePath);
    QVERIFY(otherProcess.execute("BEGIN IMMEDIATE"));
    // The timer fires only if this thread's event loop runs while registerAccount waits. If
    // waiting for the lock blocked this thread, the rollback could not happen and the sign-up
    // would time out.
    QTimer::singleShot(300, [&] { otherProcess.execute("ROLLBACK"); });
    const auto answer = registerAccount(store, "Bob", "bob@example.org", "password");
    QCOMPARE(answer.message, QString("Your account is ready."));
    QVERIFY(signIn(store, "bob@example.org", "password").accepted);
}

// A game started while another program holds the lock answers its first
// request after one busy timeout, not one for opening and one more for the
// request. The bounds leave over a second for a slow machine either way.
void AccountStoreFailuresTest::lockHeldLong_refusalComesAfterOneBusyTimeout()
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString databasePath = folder.filePath("accounts.sqlite3");
    registerSome(databasePath, 1);

    RawConnection otherProcess(databasePath);
    // Outside WAL mode, EXCLUSIVE shuts out readers as well as writers, so even reading the file
    // on opening can meet the lock.
    QVERIFY(otherProcess.execute("BEGIN EXCLUSIVE"));
    QElapsedTimer clock;
    // Started before the store is constructed, so any waiting done while opening counts too.
    clock.start();
    AccountStore starting(databasePath, PasswordHashLimits::lowest(), 2500ms);
    const auto answer = registerAccount(starting, "Bob", "bob@example.org", "password");
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(answer.message,
             "Another program is using the account file. Please try again in a moment.");
    // One timeout is 2500 ms and two would be 5000 ms. The upper bound of 3800 ms lies between
    // them, and the lower bound allows 100 ms of timer slack while still ruling out a refusal
    // without waiting.
    QVERIFY2(elapsedMs >= 2400 && elapsedMs < 3800, qPrintable(QString::number(elapsedMs)));
}

// Runs the tests under a QCoreApplication, which supplies the event loop for the timer without
// needing a display.
QTEST_GUILESS_MAIN(AccountStoreFailuresTest)
#include "tst_account_store_failures.moc"
