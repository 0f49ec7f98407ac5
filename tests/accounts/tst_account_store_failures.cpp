#include "account_messages.h"
#include "account_store.h"
#include "account_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace AccountTestSupport;
namespace Messages = AccountMessages;

namespace {

enum class Damage {
    RandomBytes,
    HeaderThenRandomBytes,
    CorruptPage,
    NewerLayout,
    DirectoryInPlace,
    FolderIsAFile,
    ReadOnlyFolder,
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

// A raw connection, for doing to the file what the store never would.
class RawConnection
{
public:
    explicit RawConnection(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_database);
    }
    ~RawConnection() { sqlite3_close(m_database); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool execute(const char* sql)
    {
        return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_database = nullptr;
};

} // namespace

class AccountStoreFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void unusableStore_answersUnavailable_andLeavesFileAlone_data();
    void unusableStore_answersUnavailable_andLeavesFileAlone();
    void lockedStore_answersUnavailable_untilReleased();
};

void AccountStoreFailuresTest::unusableStore_answersUnavailable_andLeavesFileAlone_data()
{
    QTest::addColumn<Damage>("damage");

    QTest::newRow("random bytes") << Damage::RandomBytes;
    QTest::newRow("SQLite header, then random bytes") << Damage::HeaderThenRandomBytes;
    QTest::newRow("accounts file with a corrupt page") << Damage::CorruptPage;
    QTest::newRow("file from a newer version") << Damage::NewerLayout;
    QTest::newRow("directory where the file goes") << Damage::DirectoryInPlace;
    QTest::newRow("file where the folder goes") << Damage::FolderIsAFile;
    QTest::newRow("read-only folder") << Damage::ReadOnlyFolder;
}

void AccountStoreFailuresTest::unusableStore_answersUnavailable_andLeavesFileAlone()
{
    QFETCH(Damage, damage);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString databasePath = folder.filePath("accounts.sqlite3");
    QString watchedPath = databasePath; // the file that must stay byte for byte

    switch (damage) {
    case Damage::RandomBytes:
        QVERIFY(writeFile(databasePath, randomBytes(8192)));
        break;
    case Damage::HeaderThenRandomBytes:
        QVERIFY(
            writeFile(databasePath, QByteArray("SQLite format 3", 16) + randomBytes(8192).mid(16)));
        break;
    case Damage::CorruptPage: {
        {
            AccountStore store(databasePath, PasswordHashLimits::lowest());
            for (int i = 0; i < 40; ++i) {
                QVERIFY(registerAccount(store, "Ada", QString("ada%1@example.org").arg(i), "pw")
                            .accepted);
            }
        }
        QByteArray bytes = fileBytes(databasePath);
        QVERIFY(bytes.size() >= 3 * 4096);
        bytes.replace(4096, 4096, randomBytes(4096));
        QVERIFY(writeFile(databasePath, bytes));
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
    case Damage::ReadOnlyFolder: {
#ifndef Q_OS_UNIX
        QSKIP("A read-only folder is made with POSIX permissions; Windows needs ACLs");
#endif
        // Readable and enterable by all, writable by none.
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        databasePath = folder.filePath("locked/accounts.sqlite3");
        watchedPath = folder.filePath("locked");
        QVERIFY(QDir().mkpath(watchedPath));
        QVERIFY(QFile::setPermissions(folder.path(), readOnly | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(watchedPath, readOnly));
        break;
    }
    }
    const QByteArray bytesBefore = fileBytes(watchedPath);
    const bool wasDirectory = QFileInfo(watchedPath).isDir();

    if (damage == Damage::ReadOnlyFolder) {
        // Root ignores file permissions, so the store runs in a helper that
        // gives up root first.
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(ACCOUNT_STORE_HELPER), {"unprivileged", databasePath});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        const QString expected = Messages::unavailable() + '\n' + Messages::unavailable() + '\n';
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()), expected);
    } else {
        AccountStore store(databasePath, PasswordHashLimits::lowest());
        const auto registered = registerAccount(store, "Ada", "new@example.org", "pw");
        QCOMPARE(registered.message, Messages::unavailable());
        QVERIFY(!registered.accepted);
        const auto signedIn = signIn(store, "ada1@example.org", "pw");
        QCOMPARE(signedIn.message, Messages::unavailable());
        QVERIFY(!signedIn.accepted);
    }

    QVERIFY(QFileInfo::exists(watchedPath));
    QCOMPARE(QFileInfo(watchedPath).isDir(), wasDirectory);
    QCOMPARE(fileBytes(watchedPath), bytesBefore);
    if (wasDirectory)
        QVERIFY(QDir(watchedPath).isEmpty());
    QFile::setPermissions(watchedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void AccountStoreFailuresTest::lockedStore_answersUnavailable_untilReleased()
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString databasePath = folder.filePath("accounts.sqlite3");
    AccountStore running(databasePath, PasswordHashLimits::lowest(), 200ms);
    QVERIFY(registerAccount(running, "Ada", "ada@example.org", "pw").accepted);

    RawConnection otherProcess(databasePath);
    QVERIFY(otherProcess.execute("BEGIN IMMEDIATE"));
    {
        AccountStore starting(databasePath, PasswordHashLimits::lowest(), 200ms);
        QCOMPARE(registerAccount(starting, "Bob", "bob@example.org", "pw").message,
                 Messages::unavailable());
        QCOMPARE(registerAccount(running, "Bob", "bob@example.org", "pw").message,
                 Messages::unavailable());
        // Readers are not blocked by a writer in WAL mode.
        QVERIFY(signIn(running, "ada@example.org", "pw").accepted);

        QVERIFY(otherProcess.execute("ROLLBACK"));
        QCOMPARE(registerAccount(starting, "Bob", "bob@example.org", "pw").message,
                 Messages::registered());
        QVERIFY(signIn(running, "bob@example.org", "pw").accepted);
    }
}

QTEST_GUILESS_MAIN(AccountStoreFailuresTest)
#include "tst_account_store_failures.moc"
