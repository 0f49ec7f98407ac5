// SPDX-License-Identifier: MIT

#include "accounts/account_database.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

// What the store does to the files on disk: who may read them, and what a
// copy of them holds.
class AccountStoreFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newStore_filesAreOwnerOnly();
    void widenedFiles_areNarrowedAtOpen();
    void openStore_runsWithDurableSettings_data();
    void openStore_runsWithDurableSettings();
    void acknowledgedAccount_isInTheFileAlone();

private:
    QString folderPath() const { return m_folder->filePath("Quillabee"); }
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

void AccountStoreFileTest::newStore_filesAreOwnerOnly()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes; on Windows the per-user data folder keeps others out");
#else
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);

    QCOMPARE(modeOf(folderPath()), 0700);
    for (const char* suffix : {"", "-wal", "-shm"})
        QCOMPARE(modeOf(databasePath() + suffix), 0600);
#endif
}

void AccountStoreFileTest::widenedFiles_areNarrowedAtOpen()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes; on Windows the per-user data folder keeps others out");
#else
    {
        AccountStore store(databasePath(), PasswordHashLimits::lowest());
        QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    }
    // Another connection keeps the -wal and -shm files in place.
    RawConnection other(databasePath());
    QVERIFY(other.execute("SELECT count(*) FROM accounts"));
    QVERIFY(QFileInfo::exists(databasePath() + "-shm"));
    QCOMPARE(::chmod(QFile::encodeName(folderPath()).constData(), 0755), 0);
    for (const char* suffix : {"", "-wal", "-shm"})
        QCOMPARE(::chmod(QFile::encodeName(databasePath() + suffix).constData(), 0644), 0);

    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);

    QCOMPARE(modeOf(folderPath()), 0700);
    for (const char* suffix : {"", "-wal", "-shm"})
        QCOMPARE(modeOf(databasePath() + suffix), 0600);
#endif
}

void AccountStoreFileTest::openStore_runsWithDurableSettings_data()
{
    QTest::addColumn<QByteArray>("pragma");
    QTest::addColumn<QByteArray>("value");

    // A crash or power cut must not take back an answered sign-up.
    QTest::newRow("write-ahead log") << QByteArray("journal_mode") << QByteArray("wal");
    QTest::newRow("synchronous FULL") << QByteArray("synchronous") << QByteArray("2");
    // Another copy of the game writing for a moment is waited for.
    QTest::newRow("busy timeout") << QByteArray("busy_timeout") << QByteArray("5000");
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

// A backup taken of the file alone, or a file restored while a log is left
// from before, must not depend on a log: each commit is in the file itself.
void AccountStoreFileTest::acknowledgedAccount_isInTheFileAlone()
{
    AccountStore store(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(store, "Ada", "ada@example.org", "password").accepted);
    QVERIFY(registerAccount(store, "Grace", "grace@example.org", "password").accepted);
    QVERIFY(signIn(store, "ada@example.org", "password").accepted);

    QCOMPARE(QFileInfo(databasePath() + "-wal").size(), 0);
    const QString copy = m_folder->filePath("copy.sqlite3");
    QVERIFY(QFile::copy(databasePath(), copy));
    const auto accounts = storedAccounts(copy);
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts[1].email, QByteArray("grace@example.org"));
}

QTEST_GUILESS_MAIN(AccountStoreFileTest)
#include "tst_account_store_file.moc"
