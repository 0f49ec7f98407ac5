// SPDX-License-Identifier: MIT

// The operator's commands, run as an operator runs them beside a server, on
// a real store: the embedded store's file always, and a PostgreSQL database
// too when run under pg_virtualenv (PGPORT set), whose throw-away cluster
// libpq finds through the PG* variables.

#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "server/postgres_account_records.h"
#include "server/sqlite_account_records.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace server;
using namespace std::chrono_literals;

namespace {

// Each test starts the account server's program as a child process with one command, then compares
// its exit status and both output channels with what is expected. What the command did to the
// store is checked by opening that store from the test itself, not by trusting the command's
// report. The data functions repeat their rows for each kind of store, and a test fed by them
// builds a new store for its row, so that a deletion or a new password in one row cannot change
// another. The backup test instead copies the store of a live server, then hands the copy to
// SQLite and to the game.
const QString password = QStringLiteral("correct horse");
const QStringList players = {QStringLiteral("ada@example.org"), QStringLiteral("bo@example.org"),
                             QStringLiteral("cy@example.org")};

// A status of -1 means the command crashed or did not finish in time, so it can never be mistaken
// for the 0 or 1 that the tests expect.
struct Run
{
    int status = -1;
    QByteArray output;
    QByteArray error;
};

Run run(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess command;
    command.start(AccountServerFixture::program(), arguments);
    command.write(input);
    // Gives the command its end of input, after any bytes written above. Without it, a command
    // that reads on after the last byte would wait until the timeout.
    command.closeWriteChannel();
    Run result;
    // After two minutes the untouched Run goes back with status -1, and the destructor of QProcess
    // kills the child.
    if (!command.waitForFinished(120'000))
        return result;
    // An exit code means something only after a normal exit, so a crash is mapped to -1.
    result.status = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.output = command.readAllStandardOutput();
    result.error = command.readAllStandardError();
    return result;
}

bool underPostgres()
{
    return !qEnvironmentVariableIsEmpty("PGPORT");
}

// `players`, each with `password`, in a store of the kind asked for; the
// --database value that names it.
QString makeStore(const QTemporaryDir& dir, const QString& kind)
{
    // All stores share one directory, so each gets a random 32-bit number as eight padded hex
    // digits: 255 would give accounts-000000ff.sqlite3.
    const QString path =
        dir.filePath(QStringLiteral("accounts-%1.sqlite3")
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    {
        // Lives in this block only, so that it is gone before the file is opened directly through
        // SQLite below. The lowest hash limits keep the three registrations cheap.
        accounts::AccountDatabase database(path, accounts::PasswordHashLimits::lowest(), 5s);
        if (!database.openForWriting())
            return {};
        for (const QString& email : players) {
            auto registration = accounts::AccountInput::checkRegistration(QStringLiteral("Player"),
                                                                          email, password);
            // std::get throws if the input was refused, so the names, addresses and password used
            // here must satisfy the rules of a sign-up.
            if (database.registerAccount(std::get<accounts::Registration>(registration)) !=
                accounts::AccountResult::Accepted)
                return {};
        }
    }
    // One account set aside by a restore, with bo's address, which a
    // deletion of that address removes too.
    sqlite3* file = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &file) != SQLITE_OK)
        return {};
    // Copies bo's own row, with its id moved up by 9000 to tell it from the live one: if bo has id
    // 2, the row set aside is 9002 and names 2 as the account kept.
    const int added = sqlite3_exec(
        file,
        "INSERT INTO displaced_accounts (account_id, name, email, email_key, password_hash,"
        " kept_account_id, reason) SELECT 9000 + id, 'Set aside', email, email_key,"
        " password_hash, id, 'a test' FROM accounts WHERE email_key = 'bo@example.org'",
        nullptr, nullptr, nullptr);
    // Closed before the result is looked at, so that the handle is released on failure too, and
    // before any command opens the file.
    sqlite3_close(file);
    if (added != SQLITE_OK)
        return {};
    if (kind == QLatin1StringView("sqlite"))
        return QStringLiteral("sqlite:") + path;
    const QString name = QStringLiteral("commands_%1")
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (QProcess::execute(QStringLiteral("createdb"), {name}) != 0)
        return {};
    // The URI names no host, port or user, so libpq takes them from the PG* variables, which the
    // child process inherits.
    const QString uri = QStringLiteral("postgresql:///") + name;
    // The PostgreSQL store is filled by the program's own import. The row set aside has to come
    // across too, since the deletion test expects the same count from both kinds of store.
    const Run imported = run({QStringLiteral("--database"), uri, QStringLiteral("--import"),
                              QStringLiteral("sqlite:") + path});
    // An empty string reports failure here as in the returns above; callers check for it before
    // they run a command.
    return imported.status == 0 ? uri : QString();
}

// Opens the store inside the test process. Returns null when it cannot be used, after logging the
// reason, so callers must check before they ask it anything.
std::unique_ptr<AccountRecords> recordsOf(const QString& database)
{
    std::unique_ptr<AccountRecords> records;
    if (database.startsWith(QStringLiteral("sqlite:"))) {
        // 7 is the length of "sqlite:", so "sqlite:/tmp/a" opens /tmp/a. A value without that
        // prefix goes to libpq as it stands.
        records = std::make_unique<SqliteAccountRecords>(
            database.mid(7), accounts::PasswordHashLimits::lowest(), 5s);
    } else {
        records = std::make_unique<PostgresAccountRecords>(database.toUtf8(),
                                                           accounts::PasswordHashLimits::lowest());
    }
    if (const std::optional<QString> problem = records->open()) {
        qWarning("the records cannot be used: %s", qPrintable(*problem));
        return nullptr;
    }
    return records;
}

// False means a refused sign-in or a store that would not open. A test that expects false
// therefore also expects some other sign-in to the same store to succeed.
bool signsIn(const QString& database, const QString& email, const QString& with)
{
    auto records = recordsOf(database);
    auto credentials = accounts::AccountInput::checkSignIn(email, with);
    return records != nullptr && records->signIn(std::get<accounts::Credentials>(credentials)) ==
                                     accounts::AccountResult::Accepted;
}

// Returns -1 on failure, which no real count can equal.
qint64 countOf(const QString& database)
{
    auto records = recordsOf(database);
    qint64 count = -1;
    if (records == nullptr || records->countAccounts(count) != accounts::AccountResult::Accepted)
        return -1;
    return count;
}

// This column must be added before a test's own, because kindRows() fills the kind first and
// values go into the columns in order.
void addKinds()
{
    QTest::addColumn<QString>("kind");
}

} // namespace

// Qt Test runs initTestCase() first, then each test once for every row of the function with its
// name and "_data", or just once where there is none.
class AccountServerCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countAccounts_data();
    void countAccounts();
    void deleteAccount_data();
    void deleteAccount();
    void setPassword_data();
    void setPassword();
    void setPasswordOnTerminal();
    void refusedWithoutAStore_data();
    void refusedWithoutAStore();
    void backupWhileSigningUp();
    void backupRefusesATargetThatExists();
    void backupOfPostgresNamesPgDump();

private:
    // Each kind of store: rows named "sqlite" and, under pg_virtualenv,
    // "postgresql".
    void kindRows(const char* tag, const std::function<void(QTestData&)>& more);
    QString store(const QString& kind);

    // Holds the stores and copies of all tests and is deleted with this object. Fixed file names
    // in it must differ from test to test, as a backup refuses a target that exists.
    QTemporaryDir m_files;
};

void AccountServerCommandsTest::initTestCase()
{
    // The stores hash passwords in this process too. sodium_init() returns 0 the first time, 1 if
    // it was done already and -1 on failure, so only a negative value is an error.
    QVERIFY(sodium_init() >= 0);
    QVERIFY(m_files.isValid());
}

// Adds one row per kind, tagged like "sqlite: no account", and fills in the kind; `more` must then
// stream the remaining columns in the order they were added.
void AccountServerCommandsTest::kindRows(const char* tag,
                                         const std::function<void(QTestData&)>& more)
{
    QStringList kinds = {QStringLiteral("sqlite")};
    if (underPostgres())
        kinds.append(QStringLiteral("postgresql"));
    for (const QString& kind : kinds) {
        QTestData& row =
            QTest::newRow(qPrintable(kind + QStringLiteral(": ") + QString::fromUtf8(tag))) << kind;
        more(row);
    }
}

QString AccountServerCommandsTest::store(const QString& kind)
{
    return makeStore(m_files, kind);
}

void AccountServerCommandsTest::countAccounts_data()
{
    addKinds();
    kindRows("three accounts", [](QTestData&) {});
}

void AccountServerCommandsTest::countAccounts()
{
    QFETCH(QString, kind);
    const QString database = store(kind);
    QVERIFY(!database.isEmpty());
    const Run result =
        run({QStringLiteral("--database"), database, QStringLiteral("--count-accounts")});
    QCOMPARE(result.status, 0);
    // Three, although the store also holds the row set aside: that one is not counted.
    QCOMPARE(result.output, QByteArray("3 accounts\n"));
    QVERIFY(result.error.isEmpty());
}

void AccountServerCommandsTest::deleteAccount_data()
{
    addKinds();
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    const auto row = [this](const char* tag, const QString& address, int status,
                            const QByteArray& said) {
        kindRows(tag, [=](QTestData& data) { data << address << status << said; });
    };
    // Two are deleted: bo's live account and the row set aside with the same address.
    row("an account and one set aside", QStringLiteral("bo@example.org"), 0,
        "deleted 2 accounts of bo@example.org\n");
    // The address is matched without regard to its capitals and the space before it, but is
    // repeated as typed, hence the two spaces after "of".
    row("an account in other capitals", QStringLiteral(" BO@Example.org"), 0,
        "deleted 2 accounts of  BO@Example.org\n");
    row("no account", QStringLiteral("nobody@example.org"), 1,
        "quillabee-account-server: no account has the address nobody@example.org\n");
    // This is refused as malformed, not looked up. The reason that follows the second colon is
    // left open, since only the start of the message is compared.
    row("no address at all", QStringLiteral("bo"), 1, "quillabee-account-server: bo: ");
}

// That account and no other; a refusal changes nothing.
void AccountServerCommandsTest::deleteAccount()
{
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    const QString database = store(kind);
    QVERIFY(!database.isEmpty());
    const Run result =
        run({QStringLiteral("--database"), database, QStringLiteral("--delete-account"), address});
    QCOMPARE(result.status, status);
    // Success speaks on standard output and a refusal on standard error; the check after this one
    // wants the other channel empty.
    QVERIFY2((status == 0 ? result.output : result.error).startsWith(said),
             result.output + result.error);
    QVERIFY((status == 0 ? result.error : result.output).isEmpty());
    // One less, not two, after a deletion: the row set aside was never part of the count, so 3
    // becomes 2.
    QCOMPARE(countOf(database), status == 0 ? 2 : 3);
    // The expected value turns with the status: bo is locked out after a deletion and still signs
    // in after a refusal.
    QCOMPARE(signsIn(database, QStringLiteral("bo@example.org"), password), status != 0);
    QVERIFY(signsIn(database, QStringLiteral("ada@example.org"), password));
}

void AccountServerCommandsTest::setPassword_data()
{
    addKinds();
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    const auto row = [this](const char* tag, const QString& address, const QByteArray& input,
                            int status, const QByteArray& said) {
        kindRows(tag, [=](QTestData& data) { data << address << input << status << said; });
    };
    row("a new password", QStringLiteral("ada@example.org"), "a whole new password\n", 0,
        "set a new password for ada@example.org\n");
    row("a last line without its end", QStringLiteral("ada@example.org"), "a whole new password", 0,
        "set a new password for ada@example.org\n");
    // Only the program's name is compared, so the wording of the password rule may change without
    // breaking this row.
    row("a password too short", QStringLiteral("ada@example.org"), "short\n", 1,
        "quillabee-account-server: ");
    // Empty input has a message of its own, apart from that for a short password.
    row("nothing on standard input", QStringLiteral("ada@example.org"), "", 1,
        "quillabee-account-server: no password on standard input; nothing was changed\n");
    row("no account", QStringLiteral("nobody@example.org"), "a whole new password\n", 1,
        "quillabee-account-server: no account has the address nobody@example.org\n");
}

// One line from standard input, under the rules of a sign-up; the old
// password stops working, and a refusal keeps it.
void AccountServerCommandsTest::setPassword()
{
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    const QString database = store(kind);
    QVERIFY(!database.isEmpty());
    const Run result = run(
        {QStringLiteral("--database"), database, QStringLiteral("--set-password"), address}, input);
    QCOMPARE(result.status, status);
    QVERIFY2((status == 0 ? result.output : result.error).startsWith(said),
             result.output + result.error);
    if (status != 0)
        QVERIFY(!result.error.contains("nothing was changed") || result.error.endsWith("\n"));
    QCOMPARE(signsIn(database, QStringLiteral("ada@example.org"), password), status != 0);
    QCOMPARE(signsIn(database, QStringLiteral("ada@example.org"),
                     QStringLiteral("a whole new password")),
             status == 0);
}

// On a terminal it asks twice and shows neither: through a pseudo-terminal
// that Debian's Python opens, as an operator's would be.
void AccountServerCommandsTest::setPasswordOnTerminal()
{
    const QString database = store(QStringLiteral("sqlite"));
    QVERIFY(!database.isEmpty());
    // The child of pty.fork() has the terminal as its own and becomes the server's program. The
    // parent types a password only once it has seen the prompt for it, then reads on until the
    // child's side closes, which on Linux raises the OSError caught here. It prints all the
    // terminal showed and exits with the child's code.
    const QString script = QStringLiteral("import os, pty, sys, time\n"
                                          "pid, fd = pty.fork()\n"
                                          "if pid == 0:\n"
                                          "    os.execv(sys.argv[1], sys.argv[1:])\n"
                                          "seen = b''\n"
                                          "def until(part):\n"
                                          "    global seen\n"
                                          "    while part not in seen:\n"
                                          "        chunk = os.read(fd, 1024)\n"
                                          "        if not chunk: break\n"
                                          "        seen += chunk\n"
                                          "until(b'New password: ')\n"
                                          "os.write(fd, b'typed on a terminal\\n')\n"
                                          "until(b'again: ')\n"
                                          "os.write(fd, b'typed on a terminal\\n')\n"
                                          "try:\n"
                                          "    until(b'\\n\\n\\n')\n"
                                          "except OSError:\n"
                                          "    pass\n"
                                          "_, status = os.waitpid(pid, 0)\n"
                                          "sys.stdout.buffer.write(seen)\n"
                                          "sys.exit(os.waitstatus_to_exitcode(status))\n");
    QProcess python;
    // With -c, Python puts "-c" in sys.argv[0], so the program to run is sys.argv[1] and its own
    // arguments follow.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, AccountServerFixture::program(),
                  QStringLiteral("--database"), database, QStringLiteral("--set-password"),
                  QStringLiteral("cy@example.org")});
    QVERIFY(python.waitForFinished(120'000));
    const QByteArray seen = python.readAllStandardOutput();
    QCOMPARE(python.exitCode(), 0);
    QVERIFY2(seen.contains("set a new password for cy@example.org"), seen);
    // A terminal that echoed would have put the typed password among the bytes read back, so its
    // absence shows that echo was off.
    QVERIFY2(!seen.contains("typed on a terminal"), seen);
    QVERIFY(
        signsIn(database, QStringLiteral("cy@example.org"), QStringLiteral("typed on a terminal")));
}

void AccountServerCommandsTest::refusedWithoutAStore_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("count") << QStringList{QStringLiteral("--count-accounts")};
    QTest::newRow("delete") << QStringList{QStringLiteral("--delete-account"),
                                           QStringLiteral("ada@example.org")};
    // The temporary directory is not written into the row; the test puts its path in place of
    // {dir}.
    QTest::newRow("backup") << QStringList{QStringLiteral("--backup-accounts"),
                                           QStringLiteral("{dir}/copy.sqlite3")};
}

// A mistyped path is said, and no empty store is made there.
void AccountServerCommandsTest::refusedWithoutAStore()
{
    QFETCH(QStringList, command);
    command.replaceInStrings(QStringLiteral("{dir}"), m_files.path());
    // Neither the directory "typo" nor the file in it exists.
    const QString missing = m_files.filePath(QStringLiteral("typo/accounts.sqlite3"));
    const Run result = run(
        QStringList{QStringLiteral("--database"), QStringLiteral("sqlite:") + missing} + command);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.error.contains("there is no account store at " + missing.toUtf8()),
             result.error);
    // SQLite creates a missing file by default when it opens one, so the refusal has to come
    // without such an open.
    QVERIFY(!QFileInfo::exists(missing));
}

// While four clients sign up through a running server: a copy that SQLite
// finds whole, private to its owner, and that the game puts back into an
// embedded store of its own.
void AccountServerCommandsTest::backupWhileSigningUp()
{
    AccountServerFixture server;
    QVERIFY2(server.isRunning(), server.log());
    std::atomic<bool> stop{false};
    std::atomic<int> signedUp{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        // The counters are shared by reference and are atomic; `c` is copied because the loop goes
        // on changing it while the thread runs.
        clients.emplace_back([&, c] {
            HttpsClient client(server.authority());
            if (!client.connectTo(server.port()))
                return;
            // Bounded: at most 200 each, and no more once the copy is made.
            for (int i = 0; i < 200 && !stop; ++i) {
                const auto reply = client.exchange(HttpsClient::signUpRequest(
                    QStringLiteral("client%1-%2@example.org").arg(c).arg(i), password));
                if (!reply || reply->status != 201)
                    return;
                // Counted only once the answer is here, so the store may already hold one more
                // account for each client than this number says.
                ++signedUp;
            }
        });
    }
    // The copy starts once 20 sign-ups were answered, which gives the lower bound checked below,
    // and while the clients are still busy.
    while (signedUp < 20)
        QThread::msleep(10);
    const QString copy = m_files.filePath(QStringLiteral("running-copy.sqlite3"));
    const Run result =
        run({QStringLiteral("--database"), QStringLiteral("sqlite:") + server.databasePath(),
             QStringLiteral("--backup-accounts"), copy});
    // Read after the copy has ended and before the clients are told to stop, so it bounds from
    // above what the copy can hold.
    const int signedUpBefore = signedUp;
    stop = true;
    // Joined before the next check: a failed QVERIFY returns from the function, and destroying a
    // thread that was not joined ends the whole program.
    for (std::thread& client : clients)
        client.join();
    QVERIFY2(result.status == 0, result.error);
    QVERIFY2(result.output.startsWith("copied ") &&
                 result.output.endsWith(" into " + copy.toUtf8() + "\n"),
             result.output);
    // The second word of "copied 57 accounts into ..." is the number. Text that is no number
    // becomes 0 and fails the lower bound.
    const qint64 copied = result.output.split(' ').at(1).toLongLong();
    // Each of the four clients can have one sign-up stored but not yet counted: with 57 counted,
    // the copy may hold up to 61.
    QVERIFY2(copied >= 20 && copied <= signedUpBefore + 4, result.output);

    struct stat status
    {};
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &status), 0);
    // The mask drops the bits for the file's type and leaves the permissions: read and write for
    // the owner, nothing for others.
    QCOMPARE(status.st_mode & 0777, mode_t(0600));

    sqlite3* db = nullptr;
    // Opened read-only, so that the check neither creates a missing copy nor changes the one it
    // examines.
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    // Copied into a QByteArray because SQLite's text is gone once the statement is finalized. The
    // statement goes before the connection, as sqlite3_close() refuses while one is left.
    const QByteArray check(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    QCOMPARE(check, QByteArray("ok"));
    QCOMPARE(countOf(QStringLiteral("sqlite:") + copy), copied);

    // The game, with a home of its own.
    const QString game = QStringLiteral(QUILLABEE_GAME);
    QTemporaryDir home;
    QProcess restore;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables point into the temporary home, so the restore does not touch the accounts of
    // whoever runs the test.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    // Lets the game start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    restore.setProcessEnvironment(environment);
    restore.start(game, {QStringLiteral("--restore-accounts"), copy});
    QVERIFY(restore.waitForFinished(120'000));
    const QByteArray restored = restore.readAllStandardOutput();
    QVERIFY2(restore.exitCode() == 0, restored + restore.readAllStandardError());
    // The new home starts without accounts, so the number put back must be the whole number
    // copied.
    QVERIFY2(restored.startsWith("Put back " + QByteArray::number(copied) + " accounts from "),
             restored + restore.readAllStandardError());
}

// The copy goes into a new file only: one that exists is kept as it is.
void AccountServerCommandsTest::backupRefusesATargetThatExists()
{
    const QString database = store(QStringLiteral("sqlite"));
    QVERIFY(!database.isEmpty());
    const QString target = m_files.filePath(QStringLiteral("taken.sqlite3"));
    QFile taken(target);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("kept");
    // Closing flushes the four bytes to disk before the command looks at the file.
    taken.close();
    const Run result =
        run({QStringLiteral("--database"), database, QStringLiteral("--backup-accounts"), target});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.error.contains(target.toUtf8() + " exists already"), result.error);
    // The same file is read again from its start; an overwritten or emptied target would no longer
    // hold just "kept".
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("kept"));
}

// The database's own tool, named; nothing written.
void AccountServerCommandsTest::backupOfPostgresNamesPgDump()
{
    const QString target = m_files.filePath(QStringLiteral("postgres-copy"));
    // No database is created and PGPORT is not consulted, so the refusal must come whether or not
    // a PostgreSQL server can be reached.
    const Run result = run({QStringLiteral("--database"), QStringLiteral("postgresql:///accounts"),
                            QStringLiteral("--backup-accounts"), target});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.error.contains("pg_dump"), result.error);
    QVERIFY(result.output.isEmpty());
    QVERIFY(!QFileInfo::exists(target));
}

// Makes a main() with a QCoreApplication only, so the tests themselves need no display.
QTEST_GUILESS_MAIN(AccountServerCommandsTest)
#include "tst_account_server_commands.moc"
