// SPDX-License-Identifier: MIT

#include "accounts/account_messages.h"
#include "accounts/account_problem.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace accounts;

using namespace AccountTestSupport;
namespace Messages = AccountMessages;

namespace {

enum class Damage {
    RandomBytes,
    HeaderThenRandomBytes,
    CorruptPage,
    CorruptPageOfAnotherTable,
    ForeignBytesBesideLog,
    EmptyFileBesideLog,
    NewerLayout,
    DirectoryInPlace,
    FolderIsAFile,
    ReadOnlyFolder,
    ReadOnlyFile,
};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class AccountStoreFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void unusableStore_saysWhy_andLeavesFileAlone_data();
    void unusableStore_saysWhy_andLeavesFileAlone();
    void lockedStore_answersBusy_untilReleased();
    void lockHeldBriefly_signUpWaitsAndSucceeds();
};

namespace {

const auto readOnlyForAll = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

QString folderOf(const QString& databasePath)
{
    return QDir::toNativeSeparators(QFileInfo(databasePath).absolutePath());
}

void registerSome(const QString& databasePath, int count)
{
    AccountStore store(databasePath, PasswordHashLimits::lowest());
    for (int i = 0; i < count; ++i) {
        QVERIFY(registerAccount(store, "Ada", QString("ada%1@example.org").arg(i), "password")
                    .accepted);
    }
}

// A write-ahead log holding every page of a sound store, as a kill can leave
// one behind; the store's own file is left as it was.
QByteArray logOfEveryPage(const QString& databasePath)
{
    registerSome(databasePath, 3);
    RawConnection connection(databasePath);
    if (!connection.execute("PRAGMA wal_autocheckpoint = 0") || !connection.execute("VACUUM"))
        return {};
    return fileBytes(databasePath + "-wal");
}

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
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<AccountProblem>("problem");

    QTest::newRow("random bytes") << Damage::RandomBytes << AccountProblem::Damaged;
    QTest::newRow("SQLite header, then random bytes")
        << Damage::HeaderThenRandomBytes << AccountProblem::Damaged;
    QTest::newRow("accounts file with a corrupt page")
        << Damage::CorruptPage << AccountProblem::Damaged;
    QTest::newRow("corrupt page that a sign-up does not read")
        << Damage::CorruptPageOfAnotherTable << AccountProblem::Damaged;
    QTest::newRow("foreign bytes beside a left-over log")
        << Damage::ForeignBytesBesideLog << AccountProblem::Damaged;
    QTest::newRow("empty file beside a left-over log")
        << Damage::EmptyFileBesideLog << AccountProblem::Damaged;
    QTest::newRow("file from a newer version")
        << Damage::NewerLayout << AccountProblem::NewerVersion;
    QTest::newRow("directory where the file goes")
        << Damage::DirectoryInPlace << AccountProblem::Other;
    QTest::newRow("file where the folder goes") << Damage::FolderIsAFile << AccountProblem::Other;
    QTest::newRow("read-only folder") << Damage::ReadOnlyFolder << AccountProblem::NoPermission;
    QTest::newRow("read-only file") << Damage::ReadOnlyFile << AccountProblem::NoPermission;
}

void AccountStoreFailuresTest::unusableStore_saysWhy_andLeavesFileAlone()
{
    QFETCH(Damage, damage);
    QFETCH(AccountProblem, problem);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString databasePath = folder.filePath("accounts.sqlite3");
    QString watchedPath = databasePath; // the file that must stay byte for byte
    bool unprivileged = false;

    switch (damage) {
    case Damage::RandomBytes:
        QVERIFY(writeFile(databasePath, randomBytes(8192)));
        break;
    case Damage::HeaderThenRandomBytes:
        QVERIFY(
            writeFile(databasePath, QByteArray("SQLite format 3", 16) + randomBytes(8192).mid(16)));
        break;
    case Damage::CorruptPage:
        registerSome(databasePath, 40);
        corruptPage(databasePath, 2);
        break;
    case Damage::CorruptPageOfAnotherTable: {
        registerSome(databasePath, 40);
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
        QVERIFY(writeFile(databasePath, randomBytes(int(fileBytes(databasePath).size()))));
        QVERIFY(writeFile(databasePath + "-wal", log));
        break;
    }
    case Damage::EmptyFileBesideLog: {
        const QByteArray log = logOfEveryPage(databasePath);
        QVERIFY(!log.isEmpty());
        QVERIFY(writeFile(databasePath, {}));
        QVERIFY(writeFile(databasePath + "-wal", log));
        watchedPath = databasePath + "-wal";
        break;
    }
    case Damage::NewerLayout: {
        RawConnection connection(databasePath);
        QVERIFY(connection.execute("CREATE TABLE accounts (x); PRAGMA user_version = 99"));
        break;
    }
    case Damage::DirectoryInPlace:
        QVERIFY(QDir().mkpath(databasePath));
        break;
    case Damage::FolderIsAFile:
        watchedPath = folder.filePath("data");
        databasePath = watchedPath + "/accounts.sqlite3";
        QVERIFY(writeFile(watchedPath, "a file where the store expects a folder"));
        break;
    case Damage::ReadOnlyFolder:
#ifndef Q_OS_UNIX
        QSKIP("A read-only folder is made with POSIX permissions; Windows needs ACLs");
#endif
        databasePath = folder.filePath("locked/accounts.sqlite3");
        watchedPath = folder.filePath("locked");
        QVERIFY(QDir().mkpath(watchedPath));
        QVERIFY(QFile::setPermissions(folder.path(), readOnlyForAll | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(watchedPath, readOnlyForAll));
        unprivileged = true;
        break;
    case Damage::ReadOnlyFile: {
#ifndef Q_OS_UNIX
        QSKIP("A read-only file for another user is made with POSIX permissions");
#endif
        // In a folder anyone may write to, so that only the file says no.
        databasePath = folder.filePath("shared/accounts.sqlite3");
        watchedPath = databasePath;
        registerSome(databasePath, 1);
        QVERIFY(RawConnection(databasePath).execute("PRAGMA journal_mode = DELETE"));
        QVERIFY(QFile::setPermissions(folder.path(), readOnlyForAll | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder.filePath("shared"),
                                      readOnlyForAll | QFile::WriteOwner | QFile::WriteGroup |
                                          QFile::WriteOther));
        QVERIFY(QFile::setPermissions(databasePath,
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        unprivileged = true;
        break;
    }
    }
    const QByteArray bytesBefore = fileBytes(watchedPath);
    const bool wasDirectory = QFileInfo(watchedPath).isDir();
    const QString expected = Messages::unavailable(problem, folderOf(databasePath));

    if (unprivileged) {
        // Root ignores file permissions, so the store runs in a helper that
        // gives up root first.
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(ACCOUNT_STORE_HELPER), {"unprivileged", databasePath});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()),
                 expected + '\n' + expected + '\n');
    } else {
        AccountStore store(databasePath, PasswordHashLimits::lowest());
        const auto registered = registerAccount(store, "Ada", "new@example.org", "password");
        QCOMPARE(registered.message, expected);
        QVERIFY(!registered.accepted);
        const auto signedIn = signIn(store, "ada1@example.org", "password");
        QCOMPARE(signedIn.message, expected);
        QVERIFY(!signedIn.accepted);
    }

    QVERIFY(QFileInfo::exists(watchedPath));
    QCOMPARE(QFileInfo(watchedPath).isDir(), wasDirectory);
    QCOMPARE(fileBytes(watchedPath), bytesBefore);
    if (wasDirectory)
        QVERIFY(QDir(watchedPath).isEmpty());
    QFile::setPermissions(watchedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void AccountStoreFailuresTest::lockedStore_answersBusy_untilReleased()
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString databasePath = folder.filePath("accounts.sqlite3");
    AccountStore running(databasePath, PasswordHashLimits::lowest(), 200ms);
    QVERIFY(registerAccount(running, "Ada", "ada@example.org", "password").accepted);

    RawConnection otherProcess(databasePath);
    QVERIFY(otherProcess.execute("BEGIN IMMEDIATE"));
    {
        AccountStore starting(databasePath, PasswordHashLimits::lowest(), 200ms);
        QCOMPARE(registerAccount(starting, "Bob", "bob@example.org", "password").message,
                 Messages::busy());
        QCOMPARE(registerAccount(running, "Bob", "bob@example.org", "password").message,
                 Messages::busy());
        // Readers are not blocked by a writer in WAL mode.
        QVERIFY(signIn(running, "ada@example.org", "password").accepted);

        QVERIFY(otherProcess.execute("ROLLBACK"));
        QCOMPARE(registerAccount(starting, "Bob", "bob@example.org", "password").message,
                 Messages::registered());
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
    QTimer::singleShot(300, [&] { otherProcess.execute("ROLLBACK"); });
    const auto answer = registerAccount(store, "Bob", "bob@example.org", "password");
    QCOMPARE(answer.message, Messages::registered());
    QVERIFY(signIn(store, "bob@example.org", "password").accepted);
}

QTEST_GUILESS_MAIN(AccountStoreFailuresTest)
#include "tst_account_store_failures.moc"
