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
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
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

// A journal made by hand around a real one, as the checks SQLite makes while
// playing it back meet it.
enum class Craft {
    IdGivingJournalBesideBackup, // a first start's id-giving transaction, a backup put back
    PlainFilesJournal,           // another program's file, id 0, one commit behind
    IdGivingJournalOfItsOwn,     // an older file's id-giving transaction, page 1 written
    IdGivingWithOtherPages,      // the same, with another page changed in the transaction
    IdGivingWithLayoutChange,    // the same, with more of page 1 changed in the transaction
    NoPages,                     // its own page 1, the file's length as 0 pages
    EightTebibytes,              // its own page 1, the file's length as 0x7fffffff pages
    ForeignSegment,              // its own page 1, then another store's journal
    PageOneAgainForeign,         // its own page 1, then another file's page 1
    SkippedRecordThenForeign,    // a record past the end, then another file's page 1
    PageSizeZero,                // as SQLite before 3.5.8 wrote it: the file's page size
    SectorSize16,                // below SQLite's least: not played at all
    SectorSize128KiB,            // above SQLite's most: not played at all
    PageSize2GiB,                // above SQLite's most: not played, nothing allocated
    ShorterThanASector,          // the header alone, 28 bytes: not played at all
    JunkLog,                     // 33 bytes of junk as the write-ahead log
    ForeignNamingGoneSuper,      // another file's page 1, naming a super-journal that is gone
    ForeignNamingPresentSuper,   // the same, the super-journal there
    ForeignNamingSuperBadSum,    // the same, gone, but the name's checksum fails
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
Q_DECLARE_METATYPE(Craft)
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
    void folderSwappedWhileChecked_isNeverUsed();
    void leftoversOfStoppedPrograms_areRemovedWhenNoProgramUsesTheStore();
    void openStore_runsWithDurableSettings_data();
    void openStore_runsWithDurableSettings();
    void acknowledgedAccount_isInTheFileAlone();
    void fileOfAnOlderVersion_keepsItsAccountsAndLeavesNoLog();
    void newStore_hasItsIdFromItsFirstCommit();
    void leftoverJournal_isPlayedOnlyIntoItsOwnFile_data();
    void leftoverJournal_isPlayedOnlyIntoItsOwnFile();
    void leftoverJournal_crafted_isJudgedAsSQLitePlaysIt_data();
    void leftoverJournal_crafted_isJudgedAsSQLitePlaysIt();
    void leftoverJournal_ofALiveWriter_isNeverRefused_data();
    void leftoverJournal_ofALiveWriter_isNeverRefused();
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
        "Other users may change the folder %3, which lies above the account "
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

#ifdef Q_OS_UNIX
namespace {

// Run as the next real path is looked up, once: the moment between the
// store's checks of its folder and its use of the folder's path.
std::function<void(const QString&)> beforeNextRealPath;

} // namespace

// Stands in for the C library's, within this test program only.
extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) noexcept
{
    using RealPath = char* (*)(const char*, char*);
    static const auto system = reinterpret_cast<RealPath>(::dlsym(RTLD_NEXT, "realpath"));
    if (beforeNextRealPath)
        std::exchange(beforeNextRealPath, nullptr)(QFile::decodeName(path));
    return system(path, resolved);
}
#endif

// A folder open to all put in the place of the store's, just after the
// store checked its own: the store finds that its path no longer leads to
// the folder it checked, and never uses the other unchecked.
void AccountStoreFileTest::folderSwappedWhileChecked_isNeverUsed()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX paths");
#else
    QVERIFY(QDir().mkpath(folderPath()));
    QVERIFY(QFile::setPermissions(folderPath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString checked = folderPath() + ".checked";
    beforeNextRealPath = [this, &checked](const QString& path) {
        QCOMPARE(path, folderPath());
        QVERIFY(QDir().rename(folderPath(), checked));
        QCOMPARE(::mkdir(QFile::encodeName(folderPath()).constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(folderPath()).constData(), 0777), 0);
    };
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    const auto answer = registerAccount(store, "Ada", "ada@example.org", "password");
    beforeNextRealPath = nullptr;
    QVERIFY2(!answer.accepted, qPrintable(answer.message));
    QCOMPARE(storeFiles(folderPath()), QStringList());
    QCOMPARE(storeFiles(checked), QStringList());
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
                           "accounts.sqlite3.new-notes", "notes.new-0123abcd",
                           "accounts.sqlite3.new-0123abcg", "accounts.sqlite3.new-0123abcd.txt"};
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

// A new file is given its id before it gets its name, so no transaction on it
// ever leaves a journal without one.
void AccountStoreFileTest::newStore_hasItsIdFromItsFirstCommit()
{
    using namespace std::chrono_literals;
    {
        AccountDatabase database(databasePath(), PasswordHashLimits::lowest(), 5s);
        QVERIFY(database.open());
    }
    const QByteArray file = fileBytes(databasePath());
    QCOMPARE(file.mid(24, 4), QByteArray("\0\0\0\1", 4)); // one commit, the first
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

namespace {

// SQLite's files keep their numbers big-endian.
quint32 get32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// A journal's layout: a header of one sector, then records of a page number,
// the page and a checksum seeded by the header's nonce.
struct JournalLayout
{
    explicit JournalLayout(const QByteArray& journal)
        : sector(get32(journal, 20)), pageSize(get32(journal, 24)), nonce(get32(journal, 12))
    {}
    qsizetype recordAt(int index) const { return sector + index * (pageSize + 8); }
    quint32 checksum(const QByteArray& page) const
    {
        quint32 sum = nonce;
        for (qsizetype i = page.size() - 200; i > 0; i -= 200)
            sum += quint8(page[i]);
        return sum;
    }
    QByteArray record(quint32 number, const QByteArray& page) const
    {
        QByteArray bytes(4, '\0');
        put32(bytes, 0, number);
        bytes += page;
        bytes += QByteArray(4, '\0');
        put32(bytes, bytes.size() - 4, checksum(page));
        return bytes;
    }

    qsizetype sector;
    qsizetype pageSize;
    quint32 nonce;
};

struct Killed
{
    QByteArray file;
    QByteArray journal;
};

// The file and journal as a kill in the middle of `sql` leaves them. Without
// syncing, SQLite writes the number of records as "all that follow", so the
// copy is one it would play back.
Killed killedDuring(const QString& path, const QString& sql)
{
    RawConnection killed(path);
    if (!killed.execute("PRAGMA synchronous = OFF; BEGIN IMMEDIATE; " + sql))
        return {};
    Killed left{fileBytes(path), fileBytes(path + "-journal")};
    killed.execute("ROLLBACK");
    return left;
}

// As a kill after page 1 was written leaves the file: the next change
// counter, and the version it is valid for.
void firstPageWritten(QByteArray& file, const QByteArray& journalPage)
{
    const quint32 counter = get32(journalPage, 24) + 1;
    put32(file, 24, counter);
    put32(file, 92, counter);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// What SQLite's own playback does to a copy: whether any byte of the file
// changes when it opens and reads it.
bool sqliteChangesFile(const QString& folder, const QByteArray& file, const QByteArray& journal,
                       const QByteArray& log)
{
    const QString copy = folder + "/played.sqlite3";
    writeFile(copy, file);
    if (!journal.isEmpty())
        writeFile(copy + "-journal", journal);
    if (!log.isEmpty())
        writeFile(copy + "-wal", log);
    RawConnection(copy).value("PRAGMA schema_version");
    // A length far past the end is made sparse, and never read.
    return QFileInfo(copy).size() != file.size() || fileBytes(copy) != file;
}

} // namespace

void AccountStoreFileTest::leftoverJournal_crafted_isJudgedAsSQLitePlaysIt_data()
{
    using Verdict = LeftoverLog::Verdict;
    QTest::addColumn<Craft>("craft");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<bool>("sqliteChanges"); // what SQLite's playback does to the file

    QTest::newRow("id-giving journal of a first start, a backup put back beside it")
        << Craft::IdGivingJournalBesideBackup << Verdict::Unmatched << true;
    QTest::newRow("a plain SQLite file's journal, the store one commit later")
        << Craft::PlainFilesJournal << Verdict::Unmatched << true;
    QTest::newRow("id-giving journal of an older file, its page 1 written")
        << Craft::IdGivingJournalOfItsOwn << Verdict::Matches << true;
    QTest::newRow("id-giving journal of an older file, with another page in it")
        << Craft::IdGivingWithOtherPages << Verdict::Unmatched << true;
    QTest::newRow("id-giving journal of an older file, its layout version changed too")
        << Craft::IdGivingWithLayoutChange << Verdict::Unmatched << true;
    QTest::newRow("its own page 1, a page count of 0")
        << Craft::NoPages << Verdict::Unmatched << true;
    QTest::newRow("its own page 1, a page count of 0x7fffffff")
        << Craft::EightTebibytes << Verdict::Unmatched << true;
    QTest::newRow("its own page 1, then another store's journal")
        << Craft::ForeignSegment << Verdict::Unmatched << true;
    QTest::newRow("its own page 1, then another file's page 1")
        << Craft::PageOneAgainForeign << Verdict::Unmatched << true;
    QTest::newRow("its own page 1, a torn record past the end, another file's page 1")
        << Craft::SkippedRecordThenForeign << Verdict::Unmatched << true;
    QTest::newRow("page size 0, read as the file's")
        << Craft::PageSizeZero << Verdict::Matches << true;
    QTest::newRow("sector size 16") << Craft::SectorSize16 << Verdict::None << false;
    QTest::newRow("sector size 128 KiB") << Craft::SectorSize128KiB << Verdict::None << false;
    QTest::newRow("page size 2 GiB") << Craft::PageSize2GiB << Verdict::None << false;
    QTest::newRow("header alone, shorter than a sector")
        << Craft::ShorterThanASector << Verdict::None << false;
    QTest::newRow("33 bytes of junk as the write-ahead log")
        << Craft::JunkLog << Verdict::None << false;
    QTest::newRow("another file's page 1, naming a super-journal that is gone")
        << Craft::ForeignNamingGoneSuper << Verdict::Harmless << false;
    QTest::newRow("another file's page 1, naming a super-journal that is there")
        << Craft::ForeignNamingPresentSuper << Verdict::Unmatched << true;
    QTest::newRow("another file's page 1, naming a gone super-journal with a bad checksum")
        << Craft::ForeignNamingSuperBadSum << Verdict::Unmatched << true;
}

// Each journal is judged as SQLite's own playback of a copy shows it: one
// that SQLite would not play, or that changes nothing, is let be; one that
// is not shown to be the file's own is refused, and both are left as they are.
void AccountStoreFileTest::leftoverJournal_crafted_isJudgedAsSQLitePlaysIt()
{
    QFETCH(Craft, craft);
    QFETCH(LeftoverLog::Verdict, verdict);
    QFETCH(bool, sqliteChanges);
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    const QString otherPath = m_folder->filePath("other/accounts.sqlite3");
    {
        AccountStore other(otherPath, PasswordHashLimits::lowest());
        QVERIFY(registerAccount(other, "Eve", "eve@example.org", "password").accepted);
    }
    const Killed own = killedDuring(databasePath(), "PRAGMA user_version = 3;"
                                                    " UPDATE accounts SET name = 'Changed'");
    QVERIFY(!own.journal.isEmpty());
    const JournalLayout layout(own.journal);
    const QByteArray ownPageOne = own.journal.mid(layout.recordAt(0) + 4, layout.pageSize);
    QCOMPARE(get32(own.journal, layout.recordAt(0)), 1u);
    QByteArray file = own.file;
    QByteArray journal = own.journal;
    QByteArray log;
    QString presentSuperJournal;
    firstPageWritten(file, ownPageOne);

    switch (craft) {
    case Craft::IdGivingJournalBesideBackup: {
        // A new file as the first start built it, without an id, and killed
        // while it was given one; then a backup put back in its place.
        const QString fresh = m_folder->filePath("fresh/accounts.sqlite3");
        QVERIFY(QDir().mkpath(QFileInfo(fresh).path()));
        {
            RawConnection built(fresh);
            QVERIFY(built.execute(
                "PRAGMA synchronous = FULL; BEGIN IMMEDIATE;"
                " CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                " email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
                " password_hash TEXT NOT NULL) STRICT; PRAGMA user_version = 3; COMMIT"));
        }
        journal = killedDuring(fresh, "PRAGMA application_id = 1234567").journal;
        const QString backup = m_folder->filePath("backup.sqlite3");
        qint64 accounts = 0;
        using namespace std::chrono_literals;
        AccountDatabase database(databasePath(), PasswordHashLimits::lowest(), 5s);
        QCOMPARE(database.copyTo(backup, accounts), AccountResult::Accepted);
        file = fileBytes(backup);
        QCOMPARE(get32(file, 24), get32(journal, layout.recordAt(0) + 4 + 24) + 1);
        break;
    }
    case Craft::PlainFilesJournal: {
        const QString plain = m_folder->filePath("plain.sqlite3");
        {
            RawConnection other(plain);
            QVERIFY(other.execute("CREATE TABLE notes (text TEXT)"));
            QVERIFY(other.execute("INSERT INTO notes VALUES ('x')"));
        }
        journal = killedDuring(plain, "PRAGMA user_version = 1; DELETE FROM notes").journal;
        file = own.file;
        const quint32 counter = get32(journal, layout.recordAt(0) + 4 + 24) + 1;
        put32(file, 24, counter);
        put32(file, 92, counter);
        break;
    }
    case Craft::IdGivingJournalOfItsOwn:
    case Craft::IdGivingWithOtherPages:
    case Craft::IdGivingWithLayoutChange: {
        // A file of an earlier version, without an id, killed while it was
        // given one, after its page 1 was written. Giving the id changes
        // nothing else, so a journal with other pages in it is not of that.
        QVERIFY(RawConnection(databasePath()).execute("PRAGMA application_id = 0"));
        const char* const given[] = {"", " UPDATE accounts SET name = 'Changed'",
                                     " PRAGMA user_version = 2"};
        const int index = int(craft) - int(Craft::IdGivingJournalOfItsOwn);
        journal =
            killedDuring(databasePath(), QString("PRAGMA application_id = 1234567;") + given[index])
                .journal;
        file = fileBytes(databasePath());
        const QByteArray before = journal.mid(layout.recordAt(0) + 4, layout.pageSize);
        firstPageWritten(file, before);
        put32(file, 68, 1234567);
        if (craft == Craft::IdGivingWithLayoutChange)
            put32(file, 60, 2);
        break;
    }
    case Craft::NoPages:
        put32(journal, 16, 0);
        break;
    case Craft::EightTebibytes:
        put32(journal, 16, 0x7fffffff);
        break;
    case Craft::ForeignSegment: {
        // Its own page 1 as a segment of its own, synced; the other store's
        // journal, without its page 1, follows at the next sector, as a
        // second segment.
        journal.truncate(layout.recordAt(1));
        put32(journal, 8, 1);
        const Killed other = killedDuring(otherPath, "UPDATE accounts SET name = 'Changed'");
        journal +=
            QByteArray((layout.sector - journal.size() % layout.sector) % layout.sector, '\0') +
            other.journal;
        QCOMPARE(get32(other.journal, 16), get32(own.journal, 16));
        break;
    }
    case Craft::PageOneAgainForeign:
        journal += layout.record(1, fileBytes(otherPath).left(layout.pageSize));
        break;
    case Craft::SkippedRecordThenForeign: {
        QByteArray torn = layout.record(get32(journal, 16) + 5, QByteArray(layout.pageSize, 'x'));
        torn[torn.size() - 1] = char(torn[torn.size() - 1] ^ 1);
        journal += torn + layout.record(1, fileBytes(otherPath).left(layout.pageSize));
        break;
    }
    case Craft::PageSizeZero:
        put32(journal, 24, 0);
        break;
    case Craft::SectorSize16:
    case Craft::SectorSize128KiB:
        // Played, it would cut the pages added since.
        put32(journal, 20, craft == Craft::SectorSize16 ? 16 : 0x20000);
        file.append(QByteArray(3 * layout.pageSize, '\0'));
        break;
    case Craft::PageSize2GiB:
        put32(journal, 24, 0x80000000);
        break;
    case Craft::ShorterThanASector:
        journal.truncate(28);
        file.append(QByteArray(3 * layout.pageSize, '\0'));
        break;
    case Craft::JunkLog:
        journal.clear();
        log = QByteArray(33, '\x5a');
        break;
    case Craft::ForeignNamingGoneSuper:
    case Craft::ForeignNamingPresentSuper:
    case Craft::ForeignNamingSuperBadSum: {
        // As SQLite ends a journal of a transaction over several files: the
        // lock page's number, the name, its length and checksum, the magic.
        // A byte past 0x7f shows whether the checksum is summed as SQLite does.
        // SQLite takes the name as UTF-8 on every system.
        const QByteArray name =
            m_folder->filePath(QString::fromUtf8("super-journal-\xc3\xa9")).toUtf8();
        if (craft == Craft::ForeignNamingPresentSuper)
            presentSuperJournal = QString::fromUtf8(name);
        quint32 sum = 0;
        for (const char c : name)
            sum += quint32(c);
        if (craft == Craft::ForeignNamingSuperBadSum)
            ++sum;
        QByteArray trailer(4, '\0');
        put32(trailer, 0, quint32(0x40000000 / layout.pageSize + 1));
        trailer += name + QByteArray(8, '\0') + QByteArray::fromHex("d9d505f920a163d7");
        put32(trailer, 4 + name.size(), quint32(name.size()));
        put32(trailer, 8 + name.size(), sum);
        journal += layout.record(1, fileBytes(otherPath).left(layout.pageSize)) + trailer;
        break;
    }
    }
    // Made afresh before each playback: SQLite deletes a super-journal once
    // it has played the journals it names.
    const auto makeSuperJournal = [&presentSuperJournal] {
        if (!presentSuperJournal.isEmpty())
            QVERIFY(writeFile(presentSuperJournal, "not a journal's name"));
    };
    makeSuperJournal();
    QCOMPARE(sqliteChangesFile(m_folder->path(), file, journal, log), sqliteChanges);
    makeSuperJournal();

    const QString copy = m_folder->filePath("copy/accounts.sqlite3");
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    QVERIFY(QFile::setPermissions(QFileInfo(copy).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeFile(copy, file));
    if (!journal.isEmpty())
        QVERIFY(writeFile(copy + "-journal", journal));
    if (!log.isEmpty())
        QVERIFY(writeFile(copy + "-wal", log));
    QCOMPARE(LeftoverLog::check(copy), verdict);

    AccountStore store(copy, PasswordHashLimits::lowest());
    const auto answer = signIn(store, "ada@example.org", "password");
    if (verdict == LeftoverLog::Verdict::Unmatched) {
        QVERIFY(answer.message.startsWith("A journal beside the account file in"));
        QCOMPARE(fileBytes(copy), file);
        QCOMPARE(fileBytes(copy + "-journal"), journal);
    } else {
        QCOMPARE(answer.message, "Welcome back!");
        QCOMPARE(integrityCheck(copy), "ok");
    }
}

void AccountStoreFileTest::leftoverJournal_ofALiveWriter_isNeverRefused_data()
{
    using Verdict = LeftoverLog::Verdict;
    QTest::addColumn<QString>("synchronous");
    QTest::addColumn<Verdict>("verdict");

    // Synced journals keep their header zeroed until the sync before the
    // file is written; unsynced ones have it at once, and the file as it was.
    QTest::newRow("synced, as the store writes") << "FULL" << Verdict::None;
    QTest::newRow("unsynced") << "OFF" << Verdict::Harmless;
}

// Another connection in the middle of a write transaction has a journal
// beside the file. The check reads it while it is being written, and must
// not take it for another file's: the store waits, and answers.
void AccountStoreFileTest::leftoverJournal_ofALiveWriter_isNeverRefused()
{
    QFETCH(QString, synchronous);
    QFETCH(LeftoverLog::Verdict, verdict);
    using namespace std::chrono_literals;
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    RawConnection writer(databasePath());
    QVERIFY(
        writer.execute(QString("PRAGMA synchronous = %1; BEGIN IMMEDIATE;"
                               " PRAGMA user_version = %2; UPDATE accounts SET name = 'Changed'")
                           .arg(synchronous)
                           .arg(AccountDatabase::schemaVersion())));
    QVERIFY(QFileInfo(databasePath() + "-journal").size() > 0);
    QCOMPARE(LeftoverLog::check(databasePath()), verdict);
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest(), 100ms);
        QCOMPARE(signIn(store, "ada@example.org", "password").message,
                 "Another program is using the account file. Please try again in a moment.");
    }
    QVERIFY(writer.execute("COMMIT"));
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QCOMPARE(signIn(store, "ada@example.org", "password").message, "Welcome back!");
    QCOMPARE(storedAccounts(databasePath()).value(0).name, "Changed");
}

// Older versions kept a write-ahead log; a log with a committed frame beside a
// file can be that file's last commits or another copy's, and nothing tells
// which. A log SQLite would find nothing in is let be.
void AccountStoreFileTest::leftoverLog_withFrames_isNeverPlayed()
{
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    QByteArray file;
    QByteArray log;
    {
        // A commit left in the log, as an older version killed before its
        // checkpoint left it.
        RawConnection older(databasePath());
        QVERIFY(older.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                              " BEGIN; PRAGMA user_version = 3;"
                              " UPDATE accounts SET name = 'Changed'; COMMIT"));
        file = fileBytes(databasePath());
        log = fileBytes(databasePath() + "-wal");
    }
    const qsizetype frameBytes = 24 + 4096;
    QCOMPARE(log.size(), 32 + 2 * frameBytes); // page 1, then the commit
    QByteArray tornCommit = log;
    tornCommit[tornCommit.size() - 1] = char(tornCommit[tornCommit.size() - 1] ^ 1);
    // The header's checksum no longer checks out.
    const QByteArray otherVersion = QByteArray(log).replace(4, 4, QByteArray("\0\0\0\1", 4));
    // A frame of an earlier generation of the log: its salt is not the
    // header's, although its checksum, which leaves the salt out, holds.
    QByteArray earlierFrame = log;
    earlierFrame[32 + 8] = char(earlierFrame[32 + 8] ^ 1);

    const struct
    {
        QByteArray log;
        LeftoverLog::Verdict verdict;
    } cases[] = {
        {log, LeftoverLog::Verdict::Unmatched},     {log.left(32), LeftoverLog::Verdict::None},
        {tornCommit, LeftoverLog::Verdict::None},   {otherVersion, LeftoverLog::Verdict::None},
        {earlierFrame, LeftoverLog::Verdict::None},
    };
    for (const auto& given : cases) {
        QVERIFY(writeFile(databasePath(), file));
        QVERIFY(writeFile(databasePath() + "-wal", given.log));
        QCOMPARE(LeftoverLog::check(databasePath()), given.verdict);
        // SQLite's own recovery agrees: only the whole commit changes the file.
        QCOMPARE(sqliteChangesFile(m_folder->path(), file, {}, given.log),
                 given.verdict == LeftoverLog::Verdict::Unmatched);
        QFile::remove(m_folder->path() + "/played.sqlite3-wal");
    }
}

QTEST_GUILESS_MAIN(AccountStoreFileTest)
#include "tst_account_store_file.moc"
