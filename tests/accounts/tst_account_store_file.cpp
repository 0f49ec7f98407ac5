// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"
#include "accounts/account_database.h"
#include "accounts/account_store.h"
#include "accounts/leftover_log.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace accounts;

using namespace AccountTestSupport;

namespace {

#ifdef Q_OS_UNIX
// Read with stat: root, who runs these tests, passes every permission check,
// so only the mode bits tell.
int modeOf(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}
#endif

#ifdef Q_OS_UNIX
// What lies at a path, without following a link: kind, mode and bytes.
QByteArray snapshot(const QString& path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "absent";
    QByteArray state =
        QByteArray::number(status.st_mode, 8) + ' ' + QByteArray::number(status.st_uid) + ' ';
    if (S_ISDIR(status.st_mode))
        return state +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                   .join(u'/')
                   .toUtf8();
    if (S_ISLNK(status.st_mode))
        return state + QFile::symLinkTarget(path).toUtf8();
    return state + fileBytes(path);
}
#endif

// A change to the copy of the file that a journal is found beside.
enum class FileEdit {
    None,
    FirstPageWritten,          // as a kill after the first page was written leaves it
    CounterFarAhead,           // the same file, several commits later
    AnotherId,                 // another file with the same change counter
    FirstPageWrittenBadRecord, // the same, with the journal's first-page record torn
    Longer,                    // with pages after those the journal knows of
    AnotherNewStore,           // another store, made the same way
};

enum class Setup {
    LinkAtFileToAnotherDatabase,
    DanglingLinkAtFileIntoAnotherUsersFolder,
    LinkAtJournal,
    LinkAtLog,
    LinkAtLogIndex,
    LinkAsFolder,
    FolderOfAnotherUser,
    FolderWritableByAll,
    FolderWritableByGroup,
    FileReadableByAllInAnOpenFolder,
    OpenFolderWithPrivateFile,
    FileOfAnotherUser,
    FileWithASecondNameElsewhere,
    FolderAboveWritableByAll,
    FolderAboveOfAnotherUser,
    FolderAboveOpenToAllButSticky,
};

// Where links lie on the way to the store.
enum class LinkedPath {
    HomeLinked,        // /home -> var/home, as image-based systems have it
    DataFolderLinked,  // ~/.local/share -> a folder on a bigger disk
    StoreFolderInTemp, // under a sticky folder open to all, like /tmp
};

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(LinkedPath)
Q_DECLARE_METATYPE(FileEdit)
Q_DECLARE_METATYPE(accounts::LeftoverLog::Verdict)

// What the store does to the files on disk: who may read them, where it
// writes, and what a copy of them holds.
class AccountStoreFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newStore_isPrivateWhateverTheUmask_data();
    void newStore_isPrivateWhateverTheUmask();
    void unsafeFolderOrLink_isRefused_andNothingElseChanges_data();
    void unsafeFolderOrLink_isRefused_andNothingElseChanges();
    void linksAboveTheFolder_areFollowed_data();
    void linksAboveTheFolder_areFollowed();
    void leftoversOfStoppedPrograms_areRemovedWhenNoProgramUsesTheStore();
    void openStore_runsWithDurableSettings_data();
    void openStore_runsWithDurableSettings();
    void acknowledgedAccount_isInTheFileAlone();
    void fileOfAnOlderVersion_keepsItsAccountsAndLeavesNoLog();
    void leftoverJournal_isPlayedOnlyIntoItsOwnFile_data();
    void leftoverJournal_isPlayedOnlyIntoItsOwnFile();
    void leftoverLog_withFrames_isNeverPlayed();

private:
    QString folderPath() const { return m_folder->filePath("made/by/store/Quillabee"); }
    QString databasePath() const { return folderPath() + "/accounts.sqlite3"; }

    std::unique_ptr<QTemporaryDir> m_folder;
#ifdef Q_OS_UNIX
    mode_t m_umask = 0;
#endif
};

void AccountStoreFileTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
#ifdef Q_OS_UNIX
    // The usual umask, so that a file made without an explicit mode would be
    // readable by all and the test could tell.
    m_umask = ::umask(022);
#endif
}

void AccountStoreFileTest::cleanup()
{
#ifdef Q_OS_UNIX
    ::umask(m_umask);
#endif
    m_folder.reset();
}

void AccountStoreFileTest::newStore_isPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("umask");

    QTest::newRow("022, the usual") << 022;
    QTest::newRow("000, nothing masked") << 0;
    QTest::newRow("277, even the owner's write masked") << 0277;
}

void AccountStoreFileTest::newStore_isPrivateWhateverTheUmask()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes; on Windows the per-user data folder keeps others out");
#else
    QFETCH(int, umask);
    ::umask(mode_t(umask));
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);

    // Every folder the store made, from the first that was missing.
    for (const QString& folder : {m_folder->filePath("made"), m_folder->filePath("made/by"),
                                  m_folder->filePath("made/by/store"), folderPath()})
        QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(databasePath()), 0600);
    // The journal lives only while a transaction does.
    QCOMPARE(storeFiles(folderPath()), QStringList{"accounts.sqlite3"});
#endif
}

void AccountStoreFileTest::unsafeFolderOrLink_isRefused_andNothingElseChanges_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("message"); // %1: the folder

    const QString link = "The account folder %1 is a link, or holds a link in place of an "
                         "account file. Links there are not followed, so nothing has been "
                         "changed.";
    const QString notPrivate =
        "The account folder %1, or a file in it, is another user's or open to "
        "others, so it has been left as it is. Make it private: chmod 700 for "
        "the folder, 600 for its files.";

    QTest::newRow("link at the file, to another program's SQLite file")
        << Setup::LinkAtFileToAnotherDatabase << link;
    QTest::newRow("dangling link at the file, into another user's folder")
        << Setup::DanglingLinkAtFileIntoAnotherUsersFolder << link;
    QTest::newRow("link at the journal") << Setup::LinkAtJournal << link;
    QTest::newRow("link at the log") << Setup::LinkAtLog << link;
    QTest::newRow("link at the log's index") << Setup::LinkAtLogIndex << link;
    QTest::newRow("link as the folder") << Setup::LinkAsFolder << link;
    QTest::newRow("folder of another user") << Setup::FolderOfAnotherUser << notPrivate;
    QTest::newRow("folder writable by all") << Setup::FolderWritableByAll << notPrivate;
    QTest::newRow("folder writable by its group") << Setup::FolderWritableByGroup << notPrivate;
    QTest::newRow("file readable by all, in a folder others may enter")
        << Setup::FileReadableByAllInAnOpenFolder << notPrivate;
    QTest::newRow("folder others may enter, with a private file")
        << Setup::OpenFolderWithPrivateFile << "Your account is ready.";
    // %2: the file, %3: the folder above the store's.
    QTest::newRow("file of another user, open to all, in the private folder")
        << Setup::FileOfAnotherUser
        << "%2 belongs to another user, so the accounts have been left as they are. Move it "
           "away, or have it given to you (chown), then try again.";
    QTest::newRow("file with a second name: another program's database")
        << Setup::FileWithASecondNameElsewhere
        << "%2 has a second name elsewhere (a hard link), so a change to it would change that "
           "other file too, and it has been left as it is. Remove the other name, or make it a "
           "file of its own: copy it, then move the copy over it.";
    const QString unsafeAbove =
        "Other users may change the folder %3, which holds the account "
        "folder, so the accounts have been left as they are. Make it yours or "
        "root's, and writable only by its owner (chmod go-w).";
    QTest::newRow("folder above writable by all") << Setup::FolderAboveWritableByAll << unsafeAbove;
    QTest::newRow("folder above of another user") << Setup::FolderAboveOfAnotherUser << unsafeAbove;
    QTest::newRow("folder above open to all but sticky, like /tmp")
        << Setup::FolderAboveOpenToAllButSticky << "Your account is ready.";
}

// Refused with a message that names the fix; whatever lies outside the
// folder, and the folder's own mode, stay exactly as they were.
void AccountStoreFileTest::unsafeFolderOrLink_isRefused_andNothingElseChanges()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX links and modes; on Windows the per-user data folder keeps others out");
#else
    QFETCH(Setup, setup);
    QFETCH(QString, message);
    const QString elsewhere = m_folder->filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(folderPath()));
    QVERIFY(QFile::setPermissions(folderPath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto makeLink = [](const QString& target, const QString& at) {
        QVERIFY(QFile::link(target, at));
    };
    const auto otherProgramsFile = [&elsewhere] {
        RawConnection other(elsewhere + "/other.sqlite3");
        QVERIFY(other.execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')"));
    };
    const auto giveToNobody = [](const QString& path) {
        if (::geteuid() != 0)
            QSKIP("Needs root, to give a folder to another user");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    };
    QStringList watched{elsewhere, elsewhere + "/other.sqlite3", elsewhere + "/accounts.sqlite3"};
    const QString above = QFileInfo(folderPath()).path();

    switch (setup) {
    case Setup::LinkAtFileToAnotherDatabase:
        otherProgramsFile();
        makeLink(elsewhere + "/other.sqlite3", databasePath());
        break;
    case Setup::DanglingLinkAtFileIntoAnotherUsersFolder:
        QVERIFY(QFile::setPermissions(elsewhere, QFile::Permissions(0x7777)));
        giveToNobody(elsewhere);
        makeLink(elsewhere + "/accounts.sqlite3", databasePath());
        break;
    case Setup::LinkAtJournal:
    case Setup::LinkAtLog:
    case Setup::LinkAtLogIndex: {
        {
            AccountStore store(databasePath(), PasswordHashLimits::lowest());
            QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
        }
        otherProgramsFile();
        const char* suffix = setup == Setup::LinkAtJournal ? "-journal"
                             : setup == Setup::LinkAtLog   ? "-wal"
                                                           : "-shm";
        makeLink(elsewhere + "/other.sqlite3", databasePath() + suffix);
        watched.append(databasePath());
        break;
    }
    case Setup::LinkAsFolder:
        QVERIFY(QDir(folderPath()).removeRecursively());
        makeLink(elsewhere, folderPath());
        break;
    case Setup::FolderOfAnotherUser:
        giveToNobody(folderPath());
        watched.append(folderPath());
        break;
    case Setup::FolderWritableByAll:
        QVERIFY(QFile::setPermissions(folderPath(), QFile::Permissions(0x7777)));
        watched.append(folderPath());
        break;
    case Setup::FolderWritableByGroup:
        QVERIFY(QFile::setPermissions(folderPath(), QFile::Permissions(0x7770)));
        watched.append(folderPath());
        break;
    case Setup::FileReadableByAllInAnOpenFolder:
    case Setup::OpenFolderWithPrivateFile: {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
        QVERIFY(QFile::setPermissions(folderPath(), QFile::Permissions(0x7755)));
        if (setup == Setup::FileReadableByAllInAnOpenFolder) {
            QVERIFY(QFile::setPermissions(databasePath(), QFile::Permissions(0x6644)));
            watched.append(databasePath());
        }
        break;
    case Setup::FileOfAnotherUser: {
        {
            AccountStore store(databasePath(), PasswordHashLimits::lowest());
            QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
        }
        QVERIFY(QFile::setPermissions(databasePath(), QFile::Permissions(0x6666)));
        giveToNobody(databasePath());
        watched.append(databasePath());
        break;
    }
    case Setup::FileWithASecondNameElsewhere:
        otherProgramsFile();
        QCOMPARE(::link(QFile::encodeName(elsewhere + "/other.sqlite3").constData(),
                        QFile::encodeName(databasePath()).constData()),
                 0);
        break;
    case Setup::FolderAboveWritableByAll:
        QCOMPARE(::chmod(QFile::encodeName(above).constData(), 0777), 0);
        watched.append(above);
        break;
    case Setup::FolderAboveOfAnotherUser:
        giveToNobody(above);
        watched.append(above);
        break;
    case Setup::FolderAboveOpenToAllButSticky:
        QCOMPARE(::chmod(QFile::encodeName(above).constData(), 01777), 0);
        break;
    }
    QList<QByteArray> before;
    for (const QString& path : std::as_const(watched))
        before.append(snapshot(path));
    const QByteArray folderBefore = snapshot(folderPath());

    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        const auto answer = registerAccount(store, "Grace", "grace@example.org", "password");
        QCOMPARE(answer.message, QString(message)
                                     .replace("%1", folderPath())
                                     .replace("%2", databasePath())
                                     .replace("%3", above));
    }

    for (qsizetype i = 0; i < watched.size(); ++i)
        QCOMPARE(snapshot(watched[i]), before[i]);
    if (setup == Setup::OpenFolderWithPrivateFile)
        QCOMPARE(modeOf(folderPath()), 0755);
    else if (setup != Setup::FolderAboveOpenToAllButSticky)
        QCOMPARE(snapshot(folderPath()), folderBefore);
#endif
}

void AccountStoreFileTest::linksAboveTheFolder_areFollowed_data()
{
    QTest::addColumn<LinkedPath>("linked");

    QTest::newRow("/home a link to /var/home") << LinkedPath::HomeLinked;
    QTest::newRow("data folder a link to another disk") << LinkedPath::DataFolderLinked;
    QTest::newRow("in a folder like /tmp") << LinkedPath::StoreFolderInTemp;
}

// Every use of the store, from sign-up to putting a backup back, works
// through links in the folders above its own, and writes into the folder the
// links lead to.
void AccountStoreFileTest::linksAboveTheFolder_areFollowed()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX links");
#else
    QFETCH(LinkedPath, linked);
    const QDir root(m_folder->path());
    QString home;
    QString realFolder;
    switch (linked) {
    case LinkedPath::HomeLinked:
        QVERIFY(root.mkpath("var/home/u"));
        QVERIFY(QFile::link("var/home", root.filePath("home")));
        home = root.filePath("home/u");
        realFolder = root.filePath("var/home/u/.local/share/Quillabee");
        break;
    case LinkedPath::DataFolderLinked:
        QVERIFY(root.mkpath("u/.local") && root.mkpath("disk/share"));
        QVERIFY(QFile::link("../../disk/share", root.filePath("u/.local/share")));
        home = root.filePath("u");
        realFolder = root.filePath("disk/share/Quillabee");
        break;
    case LinkedPath::StoreFolderInTemp:
        QVERIFY(root.mkpath("tmp"));
        QCOMPARE(::chmod(QFile::encodeName(root.filePath("tmp")).constData(), 01777), 0);
        home = root.filePath("tmp/u");
        realFolder = home + "/.local/share/Quillabee";
        break;
    }
    const QString path = home + "/.local/share/Quillabee/accounts.sqlite3";
    {
        AccountStore store(path, PasswordHashLimits::lowest());
        const auto made = registerAccount(store, "Ada", "ada@example.org", "password");
        QVERIFY2(made.accepted, qPrintable(made.message));
    }
    QCOMPARE(storedAccounts(realFolder + "/accounts.sqlite3").size(), 1);
    const QString backup = root.filePath("backup.sqlite3");
    const BackupOutcome backedUp = AccountBackup::backUp(path, backup);
    QVERIFY2(backedUp.succeeded, qPrintable(backedUp.message));
    const BackupOutcome restored = AccountBackup::restore(path, backup);
    QVERIFY2(restored.succeeded, qPrintable(restored.message));
    AccountStore store(path, PasswordHashLimits::lowest());
    const auto signedIn = signIn(store, "ada@example.org", "password");
    QVERIFY2(signedIn.accepted, qPrintable(signedIn.message));
#endif
}

// What a kill leaves half-made: a new file under its temporary name, and a
// backup half copied in. Files named like them but not quite, and what a
// restore kept aside, stay.
void AccountStoreFileTest::leftoversOfStoppedPrograms_areRemovedWhenNoProgramUsesTheStore()
{
    const QStringList leftovers{"accounts.sqlite3.new-0123abcd",
                                "accounts.sqlite3.restore-89abcdef",
                                "accounts.sqlite3.restore-89abcdef-journal"};
    const QStringList kept{"accounts.sqlite3.before-restore-20261216-101010",
                           "accounts.sqlite3.new-notes", "notes.new-0123abcd"};
    QVERIFY(QDir().mkpath(folderPath()));
    QVERIFY(QFile::setPermissions(folderPath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto place = [this](const QStringList& names) {
        for (const QString& name : names) {
            QFile file(folderPath() + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("half") == 4);
        }
    };
    place(leftovers + kept);
    const auto present = [this](const QStringList& names) {
        return std::all_of(names.cbegin(), names.cend(), [this](const QString& name) {
            return QFileInfo::exists(folderPath() + '/' + name);
        });
    };
    using namespace std::chrono_literals;

    AccountDatabase first(databasePath(), PasswordHashLimits::lowest(), 5s);
    QVERIFY(first.open());
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo::exists(folderPath() + '/' + name), qPrintable(name));
    QVERIFY(present(kept));

    // While a program uses the store, what looks left over may be its work.
    place(leftovers);
    AccountDatabase second(databasePath(), PasswordHashLimits::lowest(), 5s);
    QVERIFY(second.open());
    QVERIFY(present(leftovers + kept));
}

void AccountStoreFileTest::openStore_runsWithDurableSettings_data()
{
    QTest::addColumn<QByteArray>("pragma");
    QTest::addColumn<QByteArray>("value");

    // A crash or power cut must not take back an answered sign-up, and no
    // log may outlive its transaction.
    QTest::newRow("rollback journal, deleted at commit")
        << QByteArray("journal_mode") << QByteArray("delete");
    QTest::newRow("synchronous FULL") << QByteArray("synchronous") << QByteArray("2");
}

void AccountStoreFileTest::openStore_runsWithDurableSettings()
{
    QFETCH(QByteArray, pragma);
    QFETCH(QByteArray, value);
    using namespace std::chrono_literals;

    AccountDatabase database(databasePath(), PasswordHashLimits::lowest(), 5s);
    QVERIFY(database.open());
    QCOMPARE(database.pragma(pragma.constData()), value);
}

// A backup taken of the file alone, or a file put back while a journal is
// left from before, must not depend on a journal: each commit is in the file
// itself.
void AccountStoreFileTest::acknowledgedAccount_isInTheFileAlone()
{
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    QVERIFY(registerAccount(store, "Grace", "grace@example.org", "password").accepted);
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);

    QCOMPARE(storeFiles(folderPath()), QStringList{"accounts.sqlite3"});
    const QString copy = m_folder->filePath("copy.sqlite3");
    QVERIFY(QFile::copy(databasePath(), copy));
    const auto accounts = storedAccounts(copy);
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts[1].email, QByteArray("grace@example.org"));
}

// Older versions kept a write-ahead log beside the file, emptied after each
// commit. Their file is taken over with its accounts, and no log is left.
void AccountStoreFileTest::fileOfAnOlderVersion_keepsItsAccountsAndLeavesNoLog()
{
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    {
        RawConnection older(databasePath());
        QVERIFY(older.execute("PRAGMA journal_mode = WAL"));
        QVERIFY(older.execute("PRAGMA application_id = 0"));
    }
    // As a kill right after the older version emptied its log left it.
    QFile log(databasePath() + "-wal");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);
    QVERIFY(registerAccount(store, "Grace", "grace@example.org", "password").accepted);
    QCOMPARE(storeFiles(folderPath()), QStringList{"accounts.sqlite3"});
    QVERIFY(RawConnection(databasePath()).value("PRAGMA application_id").toLongLong() != 0);
}

void AccountStoreFileTest::leftoverJournal_isPlayedOnlyIntoItsOwnFile_data()
{
    using Verdict = LeftoverLog::Verdict;
    QTest::addColumn<bool>("headerOnly"); // the journal cut after its header
    QTest::addColumn<FileEdit>("edit");
    QTest::addColumn<Verdict>("verdict");

    QTest::newRow("the file it was written for, untouched")
        << false << FileEdit::None << Verdict::Harmless;
    QTest::newRow("the same file, its first page written")
        << false << FileEdit::FirstPageWritten << Verdict::Matches;
    QTest::newRow("the same file, later")
        << false << FileEdit::CounterFarAhead << Verdict::Unmatched;
    QTest::newRow("another file, same counter")
        << false << FileEdit::AnotherId << Verdict::Unmatched;
    QTest::newRow("another store made the same way, so with the same counter")
        << false << FileEdit::AnotherNewStore << Verdict::Unmatched;
    // SQLite stops at a record whose checksum fails, so that page is never
    // written back, and the rest would change nothing.
    QTest::newRow("first-page record torn")
        << false << FileEdit::FirstPageWrittenBadRecord << Verdict::Harmless;
    // Killed as soon as the header was written: playing it back only cuts
    // the file to the length it had, which would drop what a longer file
    // holds.
    QTest::newRow("header only, the file it was written for")
        << true << FileEdit::None << Verdict::Harmless;
    QTest::newRow("header only, a longer file") << true << FileEdit::Longer << Verdict::Unmatched;
}

// A journal as a kill in the middle of a transaction leaves it. Without
// syncing, SQLite writes the number of records as "all that follow", so the
// copy taken here is one it would play back.
void AccountStoreFileTest::leftoverJournal_isPlayedOnlyIntoItsOwnFile()
{
    QFETCH(bool, headerOnly);
    QFETCH(FileEdit, edit);
    QFETCH(LeftoverLog::Verdict, verdict);
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    const QString copy = m_folder->filePath("copy/accounts.sqlite3");
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    {
        RawConnection killed(databasePath());
        QVERIFY(killed.execute("PRAGMA synchronous = OFF; BEGIN IMMEDIATE;"
                               " PRAGMA user_version = 3;"
                               " UPDATE accounts SET name = 'Changed'"));
        QVERIFY(QFile::copy(databasePath(), copy));
        QVERIFY(QFile::copy(databasePath() + "-journal", copy + "-journal"));
        QVERIFY(killed.execute("ROLLBACK"));
    }
    QByteArray file = fileBytes(copy);
    QByteArray journal = fileBytes(copy + "-journal");
    const auto put32 = [&file](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char(value >> (24 - 8 * i));
    };
    const auto get32 = [&file](qsizetype at) {
        return quint32(quint8(file[at])) << 24 | quint32(quint8(file[at + 1])) << 16 |
               quint32(quint8(file[at + 2])) << 8 | quint32(quint8(file[at + 3]));
    };
    const quint32 counter = get32(24);
    const qsizetype sector = qsizetype(quint8(journal[22])) << 8 | quint8(journal[23]);
    if (headerOnly)
        journal.truncate(sector);
    switch (edit) {
    case FileEdit::None:
        break;
    case FileEdit::FirstPageWritten:
    case FileEdit::FirstPageWrittenBadRecord:
        put32(24, counter + 1);
        put32(92, counter + 1);
        if (edit == FileEdit::FirstPageWrittenBadRecord) {
            // The first record follows the header's sector; its checksum
            // ends it.
            const qsizetype checksumAt = sector + 4 + 4096;
            QCOMPARE(quint8(journal[sector + 3]), 1); // the first page's record
            journal[checksumAt] = char(~journal[checksumAt]);
        }
        break;
    case FileEdit::CounterFarAhead:
        put32(24, counter + 5);
        put32(92, counter + 5);
        break;
    case FileEdit::AnotherId:
        put32(68, get32(68) ^ 0x5a5a5a5a);
        break;
    case FileEdit::Longer:
        file.append(QByteArray(3 * 4096, '\0'));
        break;
    case FileEdit::AnotherNewStore: {
        const QString other = m_folder->filePath("other/accounts.sqlite3");
        AccountStore store(other, PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
        file = fileBytes(other);
        QCOMPARE(get32(24), counter);
        break;
    }
    }
    {
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        QFile log(copy + "-journal");
        QVERIFY(log.open(QIODevice::WriteOnly) && log.write(journal) == journal.size());
    }
    QCOMPARE(LeftoverLog::check(copy), verdict);

    // What the store makes of it: plays it back, or refuses and leaves both.
    AccountStore store(copy, PasswordHashLimits::lowest());
    const auto answer = signIn(store, "ada@example.org", "password");
    if (verdict == LeftoverLog::Verdict::Unmatched) {
        QVERIFY(answer.message.startsWith("A journal beside the account file in"));
        QCOMPARE(fileBytes(copy), file);
        QCOMPARE(fileBytes(copy + "-journal"), journal);
    } else {
        QCOMPARE(answer.message, "Welcome back!");
        QCOMPARE(storedAccounts(copy).value(0).name, "Ada");
    }
}

// Older versions kept a write-ahead log; a log with frames beside a file can
// be that file's last commits or another copy's, and nothing tells which.
void AccountStoreFileTest::leftoverLog_withFrames_isNeverPlayed()
{
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    QFile log(databasePath() + "-wal");
    QVERIFY(log.open(QIODevice::WriteOnly));
    QVERIFY(log.write(QByteArray(32, '\x37')) == 32); // a header alone changes nothing
    log.close();
    QCOMPARE(LeftoverLog::check(databasePath()), LeftoverLog::Verdict::None);
    QVERIFY(log.open(QIODevice::Append));
    QVERIFY(log.write(QByteArray(24 + 4096, 'f')) == 24 + 4096);
    log.close();
    QCOMPARE(LeftoverLog::check(databasePath()), LeftoverLog::Verdict::Unmatched);
}

QTEST_GUILESS_MAIN(AccountStoreFileTest)
#include "tst_account_store_file.moc"
