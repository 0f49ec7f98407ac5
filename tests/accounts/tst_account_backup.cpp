// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace accounts;

using namespace AccountTestSupport;

namespace {

// Checks that backing up and restoring an account store give a usable copy, exact messages and,
// when refused, untouched files. Each test gets a fresh temporary folder, fills stores in it
// through makeStore, calls backUp or restore, and then compares files byte by byte, rows through
// separate connections, or sign-ins through a reopened store. Whether a store is still open
// matters throughout: a backup must work beside a running one, while a restore must refuse. Tests
// therefore close or keep their stores on purpose before each call.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Creates the file or replaces its contents, but does not create its folder. A short write counts
// as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file in a folder with its bytes: what "left exactly as it was"
// compares.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, fileBytes(dir.filePath(name)));
    return files;
}

enum class Source { Missing, RandomBytes, AnotherProgramsDatabase, NewerVersion, WhileInUse };

} // namespace

Q_DECLARE_METATYPE(Source)

class AccountBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backUp_whileTheStoreIsInUse_copiesEveryAccountIntoAPrivateFile();
    void backUp_toAFileThatExists_isRefusedAndLeavesItAlone();
    void backUp_ofAnUnusableStore_saysWhy();
    void restore_putsTheCopyInPlace_andKeepsTheReplacedFilesTogether();
    void restore_ofABackupTakenByHandWithItsLog_keepsTheLoggedAccounts();
    void restore_refused_leavesTheStoreExactlyAsItWas_data();
    void restore_refused_leavesTheStoreExactlyAsItWas();

private:
    QString livePath() const { return m_folder->filePath("Quillabee/accounts.sqlite3"); }
    QString liveFolder() const { return m_folder->filePath("Quillabee"); }
    // A store at `path` holding the given accounts, each with password "pw-<e-mail>".
    void makeStore(const QString& path, const QStringList& emails);

    std::unique_ptr<QTemporaryDir> m_folder;
};

// Qt Test runs this before each test function and each of its data rows, so no row sees the files
// of another.
void AccountBackupTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void AccountBackupTest::cleanup()
{
    m_folder.reset();
}

// The store is local, so it has closed the file by the time this returns. Tests can then read or
// replace the file, or restore over it, without a running store in the way. The folder of `path`
// need not exist beforehand.
void AccountBackupTest::makeStore(const QString& path, const QStringList& emails)
{
    AccountStore store(path, PasswordHashLimits::lowest());
    for (const QString& email : emails)
        QVERIFY(registerAccount(store, "Someone", email, "pw-" + email).accepted);
}

void AccountBackupTest::backUp_whileTheStoreIsInUse_copiesEveryAccountIntoAPrivateFile()
{
    makeStore(livePath(), {"ada@example.org", "grace@example.org"});
    AccountStore running(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(running, "ada@example.org", "pw-ada@example.org").accepted);

    const QString target = m_folder->filePath("backup.sqlite3");
    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    QCOMPARE(outcome.message, QString("Copied 2 accounts to %1.").arg(native(target)));
    QVERIFY(outcome.succeeded);

    // The comparison covers ids and password hashes too, so a copy that renumbered or rehashed
    // accounts would fail.
    QCOMPARE(storedAccounts(target), storedAccounts(livePath()));
    QCOMPARE(integrityCheck(target), "ok");
    // A file of its own: no journal of the store's can ever match it.
    const QByteArray liveId = RawConnection(livePath()).value("PRAGMA application_id");
    const QByteArray copyId = RawConnection(target).value("PRAGMA application_id");
    // SQLite reports 0 for a file whose application id was never set, so the copy must have an id,
    // and one that differs from the store's.
    QVERIFY(copyId != liveId && copyId != "0");
#ifdef Q_OS_UNIX
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
    // st_mode also holds the file type, so a private regular file reads 0100600; the mask leaves
    // 0600, read and write for the owner alone.
    QCOMPARE(status.st_mode & 0777, 0600u);
#endif
    // The store opened before the backup must still be able to write, so the backup may not leave
    // a lock behind.
    const auto later = registerAccount(running, "Later", "later@example.org", "pw-later");
    QVERIFY2(later.accepted, qPrintable(later.message));
}

void AccountBackupTest::backUp_toAFileThatExists_isRefusedAndLeavesItAlone()
{
    makeStore(livePath(), {"ada@example.org"});
    const QString target = m_folder->filePath("notes.txt");
    QVERIFY(writeFile(target, "my notes"));

    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    QCOMPARE(outcome.message, QString("%1 exists already, and a backup never overwrites a file. "
                                      "Please name a new file.")
                                  .arg(native(target)));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(fileBytes(target), "my notes");

    const QString nowhere = m_folder->filePath("no/such/folder/backup.sqlite3");
    const BackupOutcome unwritable = AccountBackup::backUp(livePath(), nowhere);
    QCOMPARE(unwritable.message,
             QString("No backup was made: %1 cannot be written. Please check that its folder "
                     "exists, may be written to and has room.")
                 .arg(native(nowhere)));
    QVERIFY(!unwritable.succeeded);
}

void AccountBackupTest::backUp_ofAnUnusableStore_saysWhy()
{
    QVERIFY(QDir().mkpath(liveFolder()));
    QVERIFY(QFile::setPermissions(liveFolder(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A SQLite file begins with a fixed header text, so 4096 bytes of 'x' cannot pass for a
    // database.
    QVERIFY(writeFile(livePath(), QByteArray(4096, 'x')));
    const QString target = m_folder->filePath("backup.sqlite3");

    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    QCOMPARE(outcome.message, QString("No backup was made. The account file in %1 is damaged "
                                      "and has been left as it is. Put back a backup, or move "
                                      "it and the files named like it away to start with no "
                                      "accounts.")
                                  .arg(native(liveFolder())));
    QVERIFY(!outcome.succeeded);
    // The refusal must not leave an empty or partial file that could be taken for a backup.
    QVERIFY(!QFileInfo::exists(target));
}

// The replaced file and the log beside it (an older version's, left by a
// kill) move aside under one name, so that they still belong together.
void AccountBackupTest::restore_putsTheCopyInPlace_andKeepsTheReplacedFilesTogether()
{
    const QString backup = m_folder->filePath("backup.sqlite3");
    makeStore(m_folder->filePath("then/accounts.sqlite3"), {"ada@example.org"});
    QVERIFY(AccountBackup::backUp(m_folder->filePath("then/accounts.sqlite3"), backup).succeeded);
    makeStore(livePath(), {"grace@example.org", "linus@example.org"});
    // Read once makeStore has closed the store, so these are the final bytes the file set aside
    // must still have.
    const QByteArray replaced = fileBytes(livePath());
    // These bytes are no valid log. Nothing here needs to read them; they only have to survive the
    // move unchanged.
    QVERIFY(writeFile(livePath() + "-wal", QByteArray(8192, 'w')));

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    const QStringList names = storeFiles(liveFolder());
    // Sorted by name, the list holds accounts.sqlite3, then the file set aside, whose name extends
    // it, then that name with -wal. The indexes below depend on this order.
    QCOMPARE(names.size(), 3);
    const QString aside = liveFolder() + '/' + names[1];
    QVERIFY2(names[1].startsWith("accounts.sqlite3.before-restore-"), qPrintable(names[1]));
    QCOMPARE(names[2], names[1] + "-wal");
    // The count is of accounts put back, so it is 1 for Ada, although the replaced file held two.
    QCOMPARE(outcome.message, QString("Put back 1 account from %1. The account file it replaced "
                                      "is kept as %2.")
                                  .arg(native(backup), native(aside)));
    QCOMPARE(fileBytes(aside), replaced);
    QCOMPARE(fileBytes(aside + "-wal"), QByteArray(8192, 'w'));

    AccountStore store(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "pw-ada@example.org").accepted);
    QVERIFY(!signIn(store, "grace@example.org", "pw-grace@example.org").accepted);
    QCOMPARE(fileBytes(backup).isEmpty(), false);
}

// The backup steps that older versions gave: the file copied with its -wal.
// The log holds the last accounts, and they are put back too.
void AccountBackupTest::restore_ofABackupTakenByHandWithItsLog_keepsTheLoggedAccounts()
{
    const QString backup = m_folder->filePath("by-hand/accounts.sqlite3");
    makeStore(backup, {"ada@example.org"});
    {
        RawConnection older(backup);
        QVERIFY(older.execute("PRAGMA journal_mode = WAL"));
        // Without automatic checkpoints the new row stays in the log and is not moved into the
        // main file.
        QVERIFY(older.execute("PRAGMA wal_autocheckpoint = 0"));
        QVERIFY(older.insertAccount({99, "Logged", "logged@example.org", "logged@example.org",
                                     storedAccounts(backup).first().passwordHash}));
        // Both files are copied while the connection is open: closing the last connection would
        // normally move the log into the main file and delete it.
        QVERIFY(QFile::copy(backup, backup + ".copy"));
        QVERIFY(QFile::copy(backup + "-wal", backup + ".copy-wal"));
    }
    // A write-ahead log starts with a 32-byte header, so a larger file holds logged pages as well.
    QVERIFY(QFileInfo(backup + ".copy-wal").size() > 32);

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup + ".copy");
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    // Two accounts: Ada from the main file and the logged one from the -wal. With no store in
    // place before, the message names no replaced file.
    QCOMPARE(outcome.message,
             QString("Put back 2 accounts from %1.").arg(native(backup + ".copy")));
    AccountStore store(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "logged@example.org", "pw-ada@example.org").accepted);
    // The log must have been merged into the restored file, since no -wal may stand beside it.
    QCOMPARE(storeFiles(liveFolder()), QStringList{"accounts.sqlite3"});
}

void AccountBackupTest::restore_refused_leavesTheStoreExactlyAsItWas_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("message"); // %1: the source, %2: the store's folder

    QTest::newRow("no such file") << Source::Missing
                                  << "%1 cannot be read, so nothing has been changed.";
    QTest::newRow("random bytes")
        << Source::RandomBytes
        << "%1 is damaged or is not an account file, so nothing has been changed.";
    QTest::newRow("another program's database")
        << Source::AnotherProgramsDatabase
        << "%1 is damaged or is not an account file, so nothing has been changed.";
    QTest::newRow("from a newer version")
        << Source::NewerVersion
        << "%1 was made by a newer version of tst_account_backup, so nothing has been changed.";
    QTest::newRow("while a game uses the store")
        << Source::WhileInUse
        << "tst_account_backup is running and using the accounts in %2. Nothing has been "
           "changed: please quit it first, then put the backup back.";
}

void AccountBackupTest::restore_refused_leavesTheStoreExactlyAsItWas()
{
    QFETCH(Source, source);
    QFETCH(QString, message);
    makeStore(livePath(), {"ada@example.org"});
    const QString backup = m_folder->filePath("backup.sqlite3");
    std::unique_ptr<AccountStore> running;
    switch (source) {
    case Source::Missing:
        // No backup file is made, so fileBytes gives an empty array both before and after the
        // restore.
        break;
    case Source::RandomBytes: {
        QByteArray bytes(8192, '\0');
        // 2048 values of four bytes each fill the 8192 bytes exactly.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 2048);
        QVERIFY(writeFile(backup, bytes));
        break;
    }
    case Source::AnotherProgramsDatabase:
        // A sound SQLite file with a version number set but no accounts table, so neither its
        // format nor its version alone can give it away.
        QVERIFY(RawConnection(backup).execute("CREATE TABLE notes (text TEXT);"
                                              " PRAGMA user_version = 2"));
        break;
    case Source::NewerVersion:
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        // The file is a genuine backup in all but its version, so the version alone must cause the
        // refusal.
        QVERIFY(RawConnection(backup).execute("PRAGMA user_version = 99"));
        break;
    case Source::WhileInUse:
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        running = std::make_unique<AccountStore>(livePath(), PasswordHashLimits::lowest());
        // The answer shows that the store has opened its file. Without waiting for it, the restore
        // could run before the store holds anything.
        QVERIFY(signIn(*running, "ada@example.org", "pw-ada@example.org").accepted);
        break;
    }
    // Taken after the switch, so that files made by opening the running store count as part of the
    // state to keep.
    const auto before = contents(liveFolder());
    const QByteArray backupBefore = fileBytes(backup);

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    // Plain replacement keeps each path tied to its number. QString::arg fills the lowest number
    // present, so a message with only %2 would get the backup's path instead of the folder.
    QCOMPARE(outcome.message,
             QString(message).replace("%1", native(backup)).replace("%2", native(liveFolder())));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(contents(liveFolder()), before);
    QCOMPARE(fileBytes(backup), backupBefore);
}

// Provides the QCoreApplication that the event loop in waitForAnswer needs, without requiring a
// display.
QTEST_GUILESS_MAIN(AccountBackupTest)
#include "tst_account_backup.moc"
