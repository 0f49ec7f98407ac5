// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"
#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace accounts;

using namespace AccountTestSupport;

namespace {

// Messages quote paths with the platform's own separators, while the tests build theirs with '/'.
// Paths go through here when an expected message is put together; elsewhere they are unchanged.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Creates the file or empties one that exists. A write that takes fewer bytes than given counts as
// a failure, and `file` closes on return, so the caller can read the bytes back at once.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file in a folder with its bytes: what "left exactly as it was"
// compares.
QMap<QString, QByteArray> contents(const QString& folder)
{
    // A map is ordered by name, so two snapshots compare equal whatever order the folder was
    // listed in. A file added, removed or changed in between makes them differ.
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // QDir leaves hidden files out unless asked. Subfolders are not looked into.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, fileBytes(dir.filePath(name)));
    return files;
}

// What restore() is given when it has to refuse. Most values describe a bad backup; WhileInUse and
// StoreOpenBeforeAnyRequest pair a good backup with a live store that is still open. Each value
// needs a row in the _data function and a case in the test's switch.
enum class Source {
    Missing,
    RandomBytes,
    AnotherProgramsDatabase,
    NewerVersion,
    WhileInUse,
    StoreOpenBeforeAnyRequest,
    LayoutTwoWithoutSetAsideTable,
    AccountsAView,
    TriggerThatDeletesOnInsert,
    IndexOfAnothers,
    HashWithASpareBitSet,
    HashCutShort,
    SetAsideHashDamaged,
    Folder,
    Pipe,
    GibibyteOfZeros,
};

// What lies beside a backup, or after its last page.
enum class Beside { OlderVersionsLog, StaleJournalOfAnotherFile, GibibyteOfZerosAfter };

// The same hash with one bit of its last character's value flipped: a bit
// that no decoding uses, so only a strict reader notices.
QByteArray withSpareBitFlipped(QByteArray hash)
{
    // The position of a character here is its six-bit Base64 value, so the order must not change.
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The last character has to be one of the alphabet's: for '=' padding indexOf() would give -1,
    // and no valid index would follow.
    const qsizetype value = alphabet.indexOf(hash.back());
    // The lowest bit is the one flipped: 'w' is 48 and becomes 49, 'x'. It is spare when the
    // characters carry more bits than the bytes need: 32 bytes are 256 bits, 43 characters carry
    // 258, and the last two bits go unused.
    hash.back() = alphabet[value ^ 1];
    return hash;
}

} // namespace

// Lets addColumn() and QFETCH carry the enum in a test table. The macro has to stand outside any
// namespace, after the enum is defined.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Beside)

class AccountBackupTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each row of one
    // that has a _data function, so no row sees the files of another.
    void init();
    void cleanup();

    void backUp_whileTheStoreIsInUse_copiesEveryAccountIntoAPrivateFile();
    void backUp_toAFileThatExists_isRefusedAndLeavesItAlone();
    void backUp_ofAnUnusableStore_saysWhy_data();
    void backUp_ofAnUnusableStore_saysWhy();
    void restore_putsTheCopyInPlace_andKeepsTheReplacedFilesTogether();
    void restore_ofEachLayoutThisVersionReads_putsItsAccountsBack_data();
    void restore_ofEachLayoutThisVersionReads_putsItsAccountsBack();
    void restore_readsTheBackupAlone_data();
    void restore_readsTheBackupAlone();
    void resetLinks_areNeitherBackedUpNorPutBack();
    void restore_refused_leavesTheStoreExactlyAsItWas_data();
    void restore_refused_leavesTheStoreExactlyAsItWas();

private:
    // Valid between init() and cleanup() only, as m_folder is null outside them. The folder itself
    // does not exist until a store, a restore or the test makes it, so several tests restore to a
    // place where there was no store.
    QString livePath() const { return m_folder->filePath("Quillabee/accounts.sqlite3"); }
    QString liveFolder() const { return m_folder->filePath("Quillabee"); }
    // A store at `path` holding the given accounts, each with password "pw-<e-mail>".
    void makeStore(const QString& path, const QStringList& emails);

    // Held by pointer so that it can be replaced for each test; destroying it deletes the folder
    // and all that is in it.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void AccountBackupTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void AccountBackupTest::cleanup()
{
    // Runs after the test function has returned, also when a check failed, so stores that were its
    // local variables are destroyed before their folder is deleted.
    m_folder.reset();
}

// Called again for the same path, it adds to the accounts already there: ada first and grace in a
// second call become accounts 1 and 2, which the damaged-hash rows count on. A QVERIFY that fails
// in here marks the test as failed but returns from this helper only, so the caller goes on.
void AccountBackupTest::makeStore(const QString& path, const QStringList& emails)
{
    // Local to this function, so the store is gone before the caller copies, edits or replaces its
    // file.
    AccountStore store(path, PasswordHashLimits::lowest());
    for (const QString& email : emails)
        QVERIFY(registerAccount(store, "Someone", email, "pw-" + email).accepted);
}

void AccountBackupTest::backUp_whileTheStoreIsInUse_copiesEveryAccountIntoAPrivateFile()
{
    makeStore(livePath(), {"ada@example.org", "grace@example.org"});
    AccountStore running(livePath(), PasswordHashLimits::lowest());
    // Waiting for this answer makes sure the store has its file open when the backup is made.
    QVERIFY(signIn(running, "ada@example.org", "pw-ada@example.org").accepted);

    const QString target = m_folder->filePath("backup.sqlite3");
    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    QCOMPARE(outcome.message, QString("Copied 2 accounts to %1.").arg(native(target)));
    QVERIFY(outcome.succeeded);

    // Compares whole rows, ids and password hashes included, in the order they are read.
    QCOMPARE(storedAccounts(target), storedAccounts(livePath()));
    QCOMPARE(integrityCheck(target), "ok");
    // A file of its own: no journal of the store's can ever match it.
    const QByteArray liveId = RawConnection(livePath()).value("PRAGMA application_id");
    // "0" is what SQLite answers for a file that was never given an id, so the copy needs one that
    // is set and is not the live file's.
    const QByteArray copyId = RawConnection(target).value("PRAGMA application_id");
    QVERIFY(copyId != liveId && copyId != "0");
#ifdef Q_OS_UNIX
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
    // The mask drops the bits for the file's type; 0600 is read and write for the owner and
    // nothing for anyone else.
    QCOMPARE(status.st_mode & 0777, 0600u);
#endif
    // The store that was open all along must still be able to write: a lock left behind by the
    // backup would show here.
    const auto later = registerAccount(running, "Later", "later@example.org", "pw-later");
    QVERIFY2(later.accepted, qPrintable(later.message));
}

void AccountBackupTest::backUp_toAFileThatExists_isRefusedAndLeavesItAlone()
{
    makeStore(livePath(), {"ada@example.org"});
    // The file in the way is no database, so it is its being there that counts, not what it holds.
    const QString target = m_folder->filePath("notes.txt");
    QVERIFY(writeFile(target, "my notes"));

    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    QCOMPARE(outcome.message, QString("%1 exists already, and a backup never overwrites a file. "
                                      "Please name a new file.")
                                  .arg(native(target)));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(fileBytes(target), "my notes");

    // None of the folders on this path exist. The backup reports that rather than succeeding by
    // some other way.
    const QString nowhere = m_folder->filePath("no/such/folder/backup.sqlite3");
    const BackupOutcome unwritable = AccountBackup::backUp(livePath(), nowhere);
    QCOMPARE(unwritable.message,
             QString("No backup was made: %1 cannot be written. Please check that its folder "
                     "exists, may be written to and has room.")
                 .arg(native(nowhere)));
    QVERIFY(!unwritable.succeeded);
}

void AccountBackupTest::backUp_ofAnUnusableStore_saysWhy_data()
{
    // Both rows use the same unreadable file; true adds a hard link to it. The second row
    // therefore also shows that the link is what gets reported when the file is damaged as well.
    QTest::addColumn<bool>("secondName");
    QTest::addColumn<QString>("message"); // %1: the folder, %2: the file

    QTest::newRow("damaged") << false
                             << "No backup was made. The account file in %1 is damaged and has "
                                "been left as it is. Put back a backup, or move it and the files "
                                "named like it away to start with no accounts.";
#ifdef Q_OS_UNIX
    QTest::newRow("with a second name") << true
                                        << "No backup was made. %2 has a second name elsewhere "
                                           "(a hard link), so a change to it would change that "
                                           "other file too, and it has been left as it is. "
                                           "Remove the other name, or make it a file of its own: "
                                           "copy it, then move the copy over it.";
#endif
}

void AccountBackupTest::backUp_ofAnUnusableStore_saysWhy()
{
    QFETCH(bool, secondName);
    QFETCH(QString, message);
    QVERIFY(QDir().mkpath(liveFolder()));
    // mkpath() leaves the permissions to the process's umask. Setting them here makes the folder
    // the owner's alone on any machine, so that only the file can be the reason for the refusal.
    QVERIFY(QFile::setPermissions(liveFolder(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Has none of the header that a SQLite file starts with.
    QVERIFY(writeFile(livePath(), QByteArray(4096, 'x')));
    if (secondName) {
#ifdef Q_OS_UNIX
        // The second name lies outside the store's folder but on the same file system, as a hard
        // link must.
        QCOMPARE(::link(QFile::encodeName(livePath()).constData(),
                        QFile::encodeName(m_folder->filePath("elsewhere")).constData()),
                 0);
#else
        QSKIP("POSIX hard links");
#endif
    }
    const QString target = m_folder->filePath("backup.sqlite3");

    const BackupOutcome outcome = AccountBackup::backUp(livePath(), target);
    // replace() changes a string in place, so it works on a copy. It also passes over a
    // placeholder that the row's message lacks, where arg() would warn.
    QCOMPARE(
        outcome.message,
        QString(message).replace("%1", native(liveFolder())).replace("%2", native(livePath())));
    QVERIFY(!outcome.succeeded);
    // A refused backup leaves no empty or half-written file under the name it was given.
    QVERIFY(!QFileInfo::exists(target));
}

// The replaced file and the log beside it (an older version's, left by a
// kill) move aside under one name, so that they still belong together.
void AccountBackupTest::restore_putsTheCopyInPlace_andKeepsTheReplacedFilesTogether()
{
    const QString backup = m_folder->filePath("backup.sqlite3");
    // A store of its own plays the earlier state, so the backup holds ada while the live store
    // holds only grace and linus, and the two cannot be mistaken for each other.
    makeStore(m_folder->filePath("then/accounts.sqlite3"), {"ada@example.org"});
    QVERIFY(AccountBackup::backUp(m_folder->filePath("then/accounts.sqlite3"), backup).succeeded);
    makeStore(livePath(), {"grace@example.org", "linus@example.org"});
    const QByteArray replaced = fileBytes(livePath());
    // Not a real log, only bytes that can be recognised after the move.
    QVERIFY(writeFile(livePath() + "-wal", QByteArray(8192, 'w')));

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    const QStringList names = storeFiles(liveFolder());
    // Checked before names[1] and names[2] are used, as a failed QCOMPARE leaves the function. In
    // name order the live file comes first, being the start of both other names, then the file
    // moved aside, then its log.
    QCOMPARE(names.size(), 3);
    const QString aside = liveFolder() + '/' + names[1];
    QVERIFY2(names[1].startsWith("accounts.sqlite3.before-restore-"), qPrintable(names[1]));
    QCOMPARE(names[2], names[1] + "-wal");
    // The count is of the accounts put back, one, not of the two that were replaced.
    QCOMPARE(outcome.message, QString("Put back 1 account from %1. The account file it replaced "
                                      "is kept as %2.")
                                  .arg(native(backup), native(aside)));
    QCOMPARE(fileBytes(aside), replaced);
    QCOMPARE(fileBytes(aside + "-wal"), QByteArray(8192, 'w'));

    // Signing in shows which accounts are live now: the backup's replaced the old ones and were
    // not merged with them.
    AccountStore store(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "pw-ada@example.org").accepted);
    QVERIFY(!signIn(store, "grace@example.org", "pw-grace@example.org").accepted);
    // The backup is still there with something in it: it was copied, not moved into place.
    QCOMPARE(fileBytes(backup).isEmpty(), false);
}

void AccountBackupTest::restore_ofEachLayoutThisVersionReads_putsItsAccountsBack_data()
{
    QTest::addColumn<int>("layout"); // 0: made by this version
    QTest::addColumn<bool>("thenUpgraded");

    // `layout` becomes the file's user_version and decides which tables the test creates. With
    // `thenUpgraded` a store opens that file first, and the backup is made from the result.
    QTest::newRow("layout 1") << 1 << false;
    QTest::newRow("layout 2") << 2 << false;
    QTest::newRow("layout 3") << 3 << false;
    QTest::newRow("layout 3, upgraded by this version") << 3 << true;
    QTest::newRow("layout 4") << 4 << false;
    QTest::newRow("layout 4, upgraded by this version") << 4 << true;
    QTest::newRow("made by this version") << 0 << false;
}

// Older backups are put back as they are, and upgraded when next opened.
void AccountBackupTest::restore_ofEachLayoutThisVersionReads_putsItsAccountsBack()
{
    QFETCH(int, layout);
    QFETCH(bool, thenUpgraded);
    const QString made = m_folder->filePath("made/accounts.sqlite3");
    // Needed for the older layouts too: it supplies a real hash of ada's password, so that signing
    // in can succeed after the restore.
    makeStore(made, {"ada@example.org"});
    const QString backup = m_folder->filePath("backup.sqlite3");
    if (layout == 0) {
        QVERIFY(AccountBackup::backUp(made, backup).succeeded);
    } else {
        const StoredAccount ada = storedAccounts(made).first();
        QVERIFY(QDir().mkpath(m_folder->filePath("older")));
        QVERIFY(QFile::setPermissions(m_folder->filePath("older"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A file to be upgraded goes where a store can open it; otherwise this connection writes
        // the backup itself. It closes at the end of this block, before either is opened again.
        RawConnection older(thenUpgraded ? m_folder->filePath("older/accounts.sqlite3") : backup);
        QVERIFY(older.execute("CREATE TABLE accounts ( id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                              " email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
                              " password_hash TEXT NOT NULL) STRICT"));
        // The layouts build on each other. Layout 1 is the accounts table alone, 2 adds this
        // table, 3 differs from 2 here in its number only, and 4 adds the look-key columns and
        // their indexes.
        if (layout >= 2)
            QVERIFY(older.execute(
                "CREATE TABLE displaced_accounts ( id INTEGER PRIMARY KEY,"
                " account_id INTEGER NOT NULL, name TEXT NOT NULL, email TEXT NOT NULL,"
                " email_key TEXT NOT NULL, password_hash TEXT NOT NULL,"
                " kept_account_id INTEGER NOT NULL, reason TEXT NOT NULL) STRICT"));
        if (layout >= 4) {
            QVERIFY(older.execute(
                "ALTER TABLE accounts ADD COLUMN look_key TEXT NOT NULL DEFAULT '';"
                " ALTER TABLE accounts ADD COLUMN capitals_look_key TEXT NOT NULL DEFAULT '';"
                " CREATE INDEX accounts_by_look_key ON accounts (look_key);"
                " CREATE INDEX accounts_by_capitals_look_key ON accounts (capitals_look_key)"));
        }
        QVERIFY(older.execute(QString("PRAGMA user_version = %1").arg(layout)));
        // The address serves as both email and email_key, which works because it is already in
        // lower case.
        QVERIFY(older.execute(QString("INSERT INTO accounts (id, name, email, email_key,"
                                      " password_hash) VALUES (1, 'Ada', '%1', '%1', '%2')")
                                  .arg("ada@example.org", QString::fromLatin1(ada.passwordHash))));
        // A layout 4 file comes with its look keys filled in. Left at the columns' default of '',
        // the row would not be one that such a store had written.
        if (layout >= 4) {
            const LookKeys keys = AccountInput::lookKeys("ada@example.org");
            QVERIFY(older.execute(
                QString("UPDATE accounts SET look_key = '%1', capitals_look_key = '%2'")
                    .arg(QString::fromUtf8(keys.small), QString::fromUtf8(keys.capitals))));
        }
    }
    if (thenUpgraded) {
        {
            // The sign-in waits until the store has opened the old file and so upgraded it; the
            // inner braces then destroy the store before its file is backed up.
            AccountStore upgraded(m_folder->filePath("older/accounts.sqlite3"),
                                  PasswordHashLimits::lowest());
            QVERIFY(signIn(upgraded, "ada@example.org", "pw-ada@example.org").accepted);
        }
        QVERIFY(
            AccountBackup::backUp(m_folder->filePath("older/accounts.sqlite3"), backup).succeeded);
    }

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    AccountStore store(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "pw-ada@example.org").accepted);
    // The part before the @ is written in Cyrillic letters that look like "ada". As text the two
    // addresses differ, so a plain comparison would let this one in; it must be refused whichever
    // layout the account came from.
    const auto lookalike = registerAccount(store, "Ada", "аԁа@example.org", "pw-lookalike");
    QVERIFY(!lookalike.accepted);
}

// A link belongs to the store that sent it, while it is fresh: a backup put
// back later must not make one that was used since work again.
void AccountBackupTest::resetLinks_areNeitherBackedUpNorPutBack()
{
    const QString made = m_folder->filePath("made/accounts.sqlite3");
    makeStore(made, {"ada@example.org"});
    // Adds one link for each account. It runs twice, first in the store before the backup and then
    // in the backup itself, so that leaving links out is tested separately for backUp() and for
    // restore().
    const QString link = "INSERT INTO password_resets (account_id, token_hash, expires_at)"
                         " SELECT id, 'a token hash', 4000000000 FROM accounts";
    QVERIFY(RawConnection(made).execute(link));
    const QString backup = m_folder->filePath("backup.sqlite3");
    QVERIFY(AccountBackup::backUp(made, backup).succeeded);
    // value() gives an empty array when there is no row or no such table, so "0" also shows that
    // the table is there and merely empty.
    QCOMPARE(RawConnection(backup).value("SELECT count(*) FROM password_resets"), "0");

    // One that a copy by other means kept is not put back either.
    QVERIFY(RawConnection(backup).execute(link));
    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    QCOMPARE(RawConnection(livePath()).value("SELECT count(*) FROM password_resets"), "0");
    AccountStore store(livePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "pw-ada@example.org").accepted);
}

void AccountBackupTest::restore_readsTheBackupAlone_data()
{
    QTest::addColumn<Beside>("beside");
    // How many accounts the file holds without what lies beside it. Reading the log would give 2
    // instead of 1, and playing the journal would not leave 25.
    QTest::addColumn<int>("accounts");
    QTest::addColumn<bool>("logNamed");

    // The backup steps that older versions gave: the file copied with its
    // -wal. Only the file is read, and the message says so.
    QTest::newRow("an older version's log, copied by hand with it")
        << Beside::OlderVersionsLog << 1 << true;
    // Only a file of its own beside the backup is mentioned in the message; the zeros in the next
    // row are part of the backup, so nothing is said of them.
    QTest::newRow("a stale journal of a smaller file")
        << Beside::StaleJournalOfAnotherFile << 25 << true;
    QTest::newRow("a gibibyte of zeros after its last page")
        << Beside::GibibyteOfZerosAfter << 2 << false;
}

void AccountBackupTest::restore_readsTheBackupAlone()
{
    QFETCH(Beside, beside);
    QFETCH(int, accounts);
    QFETCH(bool, logNamed);
    const QString backup = m_folder->filePath("by-hand/accounts.sqlite3");
    // Each case has to leave the file to restore at backup + ".copy", with any log or journal
    // named after it.
    switch (beside) {
    case Beside::OlderVersionsLog: {
        makeStore(backup, {"ada@example.org"});
        RawConnection older(backup);
        QVERIFY(older.execute("PRAGMA journal_mode = WAL"));
        // Without automatic checkpoints the account inserted next stays in the -wal file, and the
        // main file keeps ada alone.
        QVERIFY(older.execute("PRAGMA wal_autocheckpoint = 0"));
        QVERIFY(older.insertAccount({99, "Logged", "logged@example.org", "logged@example.org",
                                     storedAccounts(backup).first().passwordHash}));
        // Copied while `older` is still open: closing the last connection would move the log into
        // the main file and delete it.
        QVERIFY(QFile::copy(backup, backup + ".copy"));
        QVERIFY(QFile::copy(backup + "-wal", backup + ".copy-wal"));
        // A log's header is 32 bytes, so a larger one holds page data as well and the row tests
        // more than an empty log.
        QVERIFY(QFileInfo(backup + ".copy-wal").size() > 32);
        break;
    }
    case Beside::StaleJournalOfAnotherFile: {
        QStringList many;
        for (int i = 0; i < 25; ++i)
            many.append(QString("user%1@example.org").arg(i));
        makeStore(backup + ".copy", many);
        // A journal that a kill left beside a file of 5 accounts.
        const QString small = m_folder->filePath("small/accounts.sqlite3");
        // The journal comes from a smaller file on purpose. Played into the copy, it would
        // overwrite pages of the 25 accounts with those of the 5 and cut the file to the smaller
        // size.
        makeStore(small, many.mid(0, 5));
        RawConnection writer(small);
        // Without syncing, the journal's header is whole from the start,
        // and a cache of one page spills at once: a journal SQLite would
        // play, as its magic shows.
        QVERIFY(writer.execute("PRAGMA synchronous = OFF; PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                               " DELETE FROM accounts WHERE id > 2"));
        // The transaction is still open here. Once `writer` closes at the end of the case, SQLite
        // rolls it back and removes the journal.
        QVERIFY(QFile::copy(small + "-journal", backup + ".copy-journal"));
        QCOMPARE(fileBytes(backup + ".copy-journal").left(8),
                 QByteArray::fromHex("d9d505f920a163d7"));
        break;
    }
    case Beside::GibibyteOfZerosAfter: {
        makeStore(backup + ".copy", {"ada@example.org", "grace@example.org"});
        QFile file(backup + ".copy");
        // Extends the file by 1,073,741,824 bytes that read as zeros. The header of the database
        // still counts the original pages, so the two accounts remain readable.
        QVERIFY(file.resize(file.size() + (qint64(1) << 30)));
        break;
    }
    }

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup + ".copy");
    // The message uses the singular for one: "1 account", but "25 accounts".
    QString expected = QString("Put back %1 from %2.")
                           .arg(accounts == 1 ? "1 account" : QString("%1 accounts").arg(accounts),
                                native(backup + ".copy"));
    if (logNamed)
        expected += " The journal or log beside it was not used: a backup is read as the file "
                    "alone.";
    QCOMPARE(outcome.message, expected);
    QVERIFY(outcome.succeeded);
    QCOMPARE(storedAccounts(livePath()).size(), accounts);
    QCOMPARE(integrityCheck(livePath()), "ok");
    // Under 1 MiB, so the gibibyte of zeros was not copied along with the pages.
    QVERIFY(QFileInfo(livePath()).size() < (1 << 20));
    // Neither a log or journal came with the file nor was anything moved aside, as there was no
    // store here before.
    QCOMPARE(storeFiles(liveFolder()), QStringList{"accounts.sqlite3"});
    AccountStore store(livePath(), PasswordHashLimits::lowest());
    // The restored file has to take new accounts too, not just be readable.
    const auto later = registerAccount(store, "Later", "later@example.org", "pw-later");
    QVERIFY2(later.accepted, qPrintable(later.message));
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
    // Shared by two rows: a store counts as in use as soon as it has its file open, whether or not
    // it has answered a request. The program named here and in the row above is this test, so
    // renaming it changes the expected texts.
    const QString inUse = "tst_account_backup is running and using the accounts in %2. Nothing "
                          "has been changed: please quit it first, then put the backup back.";
    QTest::newRow("while a game uses the store") << Source::WhileInUse << inUse;
    QTest::newRow("while a game shows its login page")
        << Source::StoreOpenBeforeAnyRequest << inUse;
    const QString notAnAccountFile =
        "%1 is damaged or is not an account file, so nothing has been changed.";
    QTest::newRow("layout 2 without its table of set-aside accounts")
        << Source::LayoutTwoWithoutSetAsideTable << notAnAccountFile;
    QTest::newRow("accounts a view") << Source::AccountsAView << notAnAccountFile;
    QTest::newRow("a trigger that deletes on insert")
        << Source::TriggerThatDeletesOnInsert << notAnAccountFile;
    QTest::newRow("an index of another's") << Source::IndexOfAnothers << notAnAccountFile;
    QTest::newRow("a hash with a spare bit set")
        << Source::HashWithASpareBitSet
        << "In %1 the stored password of account 2 is damaged, so that no one could sign in to "
           "it, and nothing has been changed. Please put back another backup.";
    // Both accounts are damaged in this row, which brings out the plural wording and the list of
    // ids.
    QTest::newRow("hashes cut short")
        << Source::HashCutShort
        << "In %1 the stored passwords of account 1, account 2 are damaged, so that no one "
           "could sign in to them, and nothing has been changed. Please put back another "
           "backup.";
    QTest::newRow("a set-aside account's hash damaged")
        << Source::SetAsideHashDamaged
        << "In %1 the stored password of set-aside account 1 is damaged, so that no one could "
           "sign in to it, and nothing has been changed. Please put back another backup.";
    QTest::newRow("a folder") << Source::Folder << notAnAccountFile;
    QTest::newRow("a pipe, which would never end") << Source::Pipe << notAnAccountFile;
    QTest::newRow("a gibibyte of zeros") << Source::GibibyteOfZeros << notAnAccountFile;
}

void AccountBackupTest::restore_refused_leavesTheStoreExactlyAsItWas()
{
    QFETCH(Source, source);
    QFETCH(QString, message);
    makeStore(livePath(), {"ada@example.org"});
    const QString backup = m_folder->filePath("backup.sqlite3");
    // Declared outside the switch because the store has to stay open until restore() has been
    // refused; inside a case it would be closed too early.
    std::unique_ptr<AccountStore> running;
    std::unique_ptr<AccountDatabase> opened;
    // Starts from a good backup and spoils one thing, so that this change alone can be the reason
    // for the refusal. As in makeStore(), a QVERIFY that fails in here returns from the lambda
    // only.
    const auto backUpAnd = [this, &backup](const char* sql) {
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        QVERIFY(RawConnection(backup).execute(sql));
    };
    switch (source) {
    case Source::Missing:
        break;
    case Source::RandomBytes: {
        QByteArray bytes(8192, '\0');
        // 2048 values of four bytes each fill the 8192 bytes exactly.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 2048);
        QVERIFY(writeFile(backup, bytes));
        break;
    }
    case Source::AnotherProgramsDatabase:
        // Version 2 is a layout that can be restored, so the number alone does not give the file
        // away; its tables have to be looked at.
        QVERIFY(RawConnection(backup).execute("CREATE TABLE notes (text TEXT);"
                                              " PRAGMA user_version = 2"));
        break;
    case Source::NewerVersion:
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        QVERIFY(RawConnection(backup).execute("PRAGMA user_version = 99"));
        break;
    case Source::WhileInUse:
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        running = std::make_unique<AccountStore>(livePath(), PasswordHashLimits::lowest());
        QVERIFY(signIn(*running, "ada@example.org", "pw-ada@example.org").accepted);
        break;
    case Source::StoreOpenBeforeAnyRequest:
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        opened = std::make_unique<AccountDatabase>(livePath(), PasswordHashLimits::lowest(),
                                                   std::chrono::seconds(5));
        // Opens the file without any request being made, unlike the sign-in in the case above.
        opened->openEarly();
        break;
    case Source::LayoutTwoWithoutSetAsideTable:
        // A file that calls itself layout 2 must have the table which that layout added.
        backUpAnd("DROP TABLE displaced_accounts; PRAGMA user_version = 2");
        break;
    case Source::AccountsAView:
        // Reading from the view gives the same rows and columns as the table did, so a check that
        // merely selects the accounts would not notice.
        backUpAnd("ALTER TABLE accounts RENAME TO kept;"
                  " CREATE VIEW accounts AS SELECT * FROM kept");
        break;
    case Source::TriggerThatDeletesOnInsert:
        // The accounts are all present now, but the first one registered after a restore would
        // delete them.
        backUpAnd("CREATE TRIGGER wipe AFTER INSERT ON accounts BEGIN DELETE FROM accounts; END");
        break;
    case Source::IndexOfAnothers:
        // Changes no data; it is refused because it is not part of the layout.
        backUpAnd("CREATE INDEX by_name ON accounts (name)");
        break;
    case Source::HashWithASpareBitSet: {
        // Adds grace to the live store as its second account, so last() below is her row and id 2
        // the one to change.
        makeStore(livePath(), {"grace@example.org"});
        QVERIFY(AccountBackup::backUp(livePath(), backup).succeeded);
        const QByteArray hash = storedAccounts(backup).last().passwordHash;
        QVERIFY(RawConnection(backup).execute(
            QString("UPDATE accounts SET password_hash = '%1' WHERE id = 2")
                .arg(QString::fromLatin1(withSpareBitFlipped(hash)))));
        break;
    }
    case Source::HashCutShort:
        makeStore(livePath(), {"grace@example.org"});
        // Has no WHERE, so both accounts lose the end of their hash and both are named in the
        // message.
        backUpAnd("UPDATE accounts SET password_hash = substr(password_hash, 1, 60)");
        break;
    case Source::SetAsideHashDamaged:
        // The hashes in accounts stay whole and only the set-aside copy gets an 'x' in front. The
        // message names it by its id in displaced_accounts, 1 for the first row there, not by the
        // account_id of 7.
        backUpAnd("INSERT INTO displaced_accounts (account_id, name, email, email_key,"
                  " password_hash, kept_account_id, reason)"
                  " SELECT 7, name, email, email_key, 'x' || password_hash, id, 'test'"
                  " FROM accounts");
        break;
    case Source::Folder:
        QVERIFY(QDir().mkpath(backup));
        break;
    case Source::Pipe:
#ifdef Q_OS_UNIX
        // Nothing ever writes to this pipe, so a plain open for reading would wait for good and
        // the test would hang rather than fail.
        QCOMPARE(::mkfifo(QFile::encodeName(backup).constData(), 0600), 0);
        break;
#else
        QSKIP("POSIX pipes");
#endif
    case Source::GibibyteOfZeros: {
        QFile file(backup);
        // Opening creates the file, and resize() then gives it its length without a gibibyte
        // having to be written from here.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30));
        break;
    }
    }
    // Taken after the switch, since some cases add an account to the live store or open it.
    const auto before = contents(liveFolder());
    // Leaves out what cannot sensibly be read whole: a missing file, a folder, a pipe, which would
    // block, and the gibibyte, which would all go into memory.
    const bool readable = QFileInfo(backup).isFile() && QFileInfo(backup).size() < (1 << 20);
    const QByteArray backupBefore = readable ? fileBytes(backup) : QByteArray();

    const BackupOutcome outcome = AccountBackup::restore(livePath(), backup);
    QCOMPARE(outcome.message,
             QString(message).replace("%1", native(backup)).replace("%2", native(liveFolder())));
    QVERIFY(!outcome.succeeded);
    // Compares names as well as bytes, so a temporary file left behind or a store moved aside
    // fails too.
    QCOMPARE(contents(liveFolder()), before);
    if (readable)
        QCOMPARE(fileBytes(backup), backupBefore);
}

// Runs the tests under a QCoreApplication, without a display; its event loop is what signIn() and
// registerAccount() need for their answers.
QTEST_GUILESS_MAIN(AccountBackupTest)
#include "tst_account_backup.moc"
