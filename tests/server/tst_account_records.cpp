// SPDX-License-Identifier: MIT

// What each store does with an account's password and its deletion, written
// once and run on both stores: the embedded store's file, and, when run with
// QUILLABEE_RECORDS=postgres under pg_virtualenv, a PostgreSQL database. Two
// records on one store stand for two servers, or two programs, sharing it.

#include "accounts/account_input.h"
#include "accounts/password_hasher.h"
#include "server/postgres_account_records.h"
#include "server/postgres_connection.h"
#include "server/postgres_schema.h"
#include "server/reset_token.h"
#include "server/sqlite_account_records.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <sqlite3.h>

#include <memory>

using namespace server;
using Result = accounts::AccountResult;

namespace {

// Times reach the records as plain arguments, so no test has to wait for a link to run out: one
// passes a different number instead.
constexpr qint64 sentAt = 1'800'000'000;
// Half an hour on, in seconds: 1'800'000'000 + 1'800 = 1'800'001'800. The tests use both sides of
// this edge: a link completed at expiresAt - 1 works, one completed at expiresAt is refused.
constexpr qint64 expiresAt = sentAt + 30 * 60;

// Read anew on each call, so initTestCase, init, openRecords and execute take the same branch only
// while the variable stays as it is for the whole run. Unset, or set to anything but exactly
// "postgres", it means the embedded store.
bool onPostgres()
{
    return qgetenv("QUILLABEE_RECORDS") == "postgres";
}

// std::get throws std::bad_variant_access if the check refuses the input, so this is only for text
// that passes it. A test about refused input has to look at the variant itself.
accounts::Credentials credentials(const QString& email, const QString& password)
{
    return std::get<accounts::Credentials>(accounts::AccountInput::checkSignIn(email, password));
}

// Like credentials(), this throws when the check refuses, so each password given here has to be
// one the check lets through.
accounts::SecretBytes newPassword(const QString& password)
{
    return std::get<accounts::SecretBytes>(accounts::AccountInput::checkNewPassword(password));
}

QByteArray keyOf(const QString& email)
{
    return std::get<QByteArray>(accounts::AccountInput::checkAddress(email));
}

} // namespace

// Qt Test calls initTestCase once, and init and cleanup around each test and each of its data
// rows, so every row starts on an empty store with newly opened records. Slots ending in _data
// only supply rows to the test of the same name.
class AccountRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registerAccount_data();
    void registerAccount();
    void changePassword_data();
    void changePassword();
    void deleteAccount_removesThatAccountOnly();
    void setAside_changedAndDeletedOnTheirOwn_data();
    void setAside_changedAndDeletedOnTheirOwn();
    void operatorCalls_byAddressAlone();

    void resetLink_setsAPasswordOnce();
    void resetLink_void_data();
    void resetLink_void();
    void resetLink_unknownAddress_storesNothing();

    void secondRecords_seeEveryChangeAtOnce();

private:
    std::unique_ptr<AccountRecords> openRecords();
    void signUp(const QString& name, const QString& email, const QString& password);
    // Without `records` the sign-in goes to m_records; secondRecords_seeEveryChangeAtOnce passes
    // its other object here.
    Result signIn(const QString& email, const QString& password, AccountRecords* records = nullptr);
    // An account that an upgrade set aside under `email`'s key, beside the
    // account that has it.
    void setAside(const QString& email, const QString& password);
    // A reset link for `email`, as the server stores one: its token.
    QByteArray startReset(const QString& email, qint64 expires = expiresAt);
    void execute(const QByteArray& sql, const QList<QByteArray>& parameters);

    // Removed with all its contents when the test object is destroyed, so the embedded store's
    // rounds need no clean-up of their own.
    QTemporaryDir m_folder;
    // Set by init for the embedded store only, and empty on PostgreSQL. openRecords and execute
    // both read it, which is how raw SQL and the records meet in one file.
    QString m_databasePath;
    // Set once by initTestCase on PostgreSQL, and empty on the embedded store.
    QByteArray m_postgresUri;
    // Opened by init and closed by cleanup, so no test may keep a pointer to it beyond its own
    // row.
    std::unique_ptr<AccountRecords> m_records;
    // Raised before it is used, so the first folder is round-1 and no two rows share a file.
    int m_round = 0;
};

void AccountRecordsTest::initTestCase()
{
    // libsodium has to be initialised before its other calls. It returns 0 the first time, 1 if
    // that was already done and -1 on failure, hence >= 0 and not == 0.
    QVERIFY(sodium_init() >= 0);
    if (!onPostgres())
        return;
    // One database for the whole run; every test empties it first.
    const QString name = QStringLiteral("records_%1").arg(QRandomGenerator::system()->generate());
    // execute() waits for the program and returns its exit code, or a negative number if it could
    // not be started or crashed. Comparing with 0 therefore also catches a machine without
    // createdb.
    QVERIFY2(QProcess::execute(QStringLiteral("createdb"), {name}) == 0,
             "createdb failed: is this run under pg_virtualenv?");
    // No host stands between the slashes. In libpq's URI form that leaves the server, port and
    // user to the environment, which pg_virtualenv sets up. The name is only letters, an
    // underscore and digits, so it needs no escaping.
    m_postgresUri = "postgresql:///" + name.toUtf8();
    PostgresConnection connection(m_postgresUri);
    // The new database is empty, and init's TRUNCATE fails unless its three tables exist, so the
    // schema has to be in place before the first test.
    const std::optional<QString> problem = PostgresSchema::upgrade(connection);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

void AccountRecordsTest::init()
{
    // Has to come before the path is built: otherwise a row would open the file of the row before
    // it and find its accounts there.
    ++m_round;
    if (onPostgres()) {
        PostgresConnection connection(m_postgresUri);
        // All three are emptied in one command. PostgreSQL refuses to truncate a table that
        // another one refers to by foreign key unless both are named together, so a new table with
        // such a reference belongs in this list too.
        QVERIFY(connection.execute("TRUNCATE accounts, displaced_accounts, password_resets"));
    } else {
        // Nothing here creates the round's folder, so open() on the records is left to do it.
        m_databasePath =
            m_folder.filePath(QStringLiteral("round-%1/accounts.sqlite3").arg(m_round));
    }
    // Needs the path or the URI set above. A null result fails the check that follows, and Qt Test
    // then skips the test function, so tests may use m_records without looking.
    m_records = openRecords();
    QVERIFY(m_records);
}

void AccountRecordsTest::cleanup()
{
    // Closed before the next init runs: TRUNCATE needs its tables to itself and would wait for a
    // connection that still held a lock on them.
    m_records.reset();
}

// Each call gives an independent object on the same store, owned by the caller. init calls it for
// m_records, and secondRecords_seeEveryChangeAtOnce a second time for its other server. The lowest
// hashing limits keep the many sign-ups and sign-ins quick.
std::unique_ptr<AccountRecords> AccountRecordsTest::openRecords()
{
    std::unique_ptr<AccountRecords> records;
    if (onPostgres()) {
        records = std::make_unique<PostgresAccountRecords>(m_postgresUri,
                                                           accounts::PasswordHashLimits::lowest());
    } else {
        records = std::make_unique<SqliteAccountRecords>(
            m_databasePath, accounts::PasswordHashLimits::lowest(), std::chrono::seconds(5));
    }
    // open() returns a text only when something went wrong. It is logged here because the callers
    // see no more than a null pointer, which both of them check.
    if (const std::optional<QString> problem = records->open()) {
        qWarning("the records cannot be used: %s", qPrintable(*problem));
        return nullptr;
    }
    return records;
}

// A failed QCOMPARE returns from this helper and not from the test that called it: the test is
// marked as failed but runs on, so later failures may only follow from this one.
void AccountRecordsTest::signUp(const QString& name, const QString& email, const QString& password)
{
    auto registration = std::get<accounts::Registration>(
        accounts::AccountInput::checkRegistration(name, email, password));
    QCOMPARE(m_records->registerAccount(registration), Result::Accepted);
}

Result AccountRecordsTest::signIn(const QString& email, const QString& password,
                                  AccountRecords* records)
{
    return (records ? records : m_records.get())->signIn(credentials(email, password));
}

// Runs one statement past the records, on a connection of its own, while m_records stays open on
// the same store. The SQL is written once with PostgreSQL's $1, $2 and the parameters in that
// order.
void AccountRecordsTest::execute(const QByteArray& sql, const QList<QByteArray>& parameters)
{
    if (onPostgres()) {
        PostgresConnection connection(m_postgresUri);
        QVERIFY2(connection.execute(sql, parameters), qPrintable(connection.problem()));
        return;
    }
    sqlite3* database = nullptr;
    QCOMPARE(sqlite3_open(m_databasePath.toUtf8().constData(), &database), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // SQLite takes $1 for a named parameter and numbers names in order of appearance, whereas ?1
    // states its index. Every dollar sign in the text is replaced, so the SQL may hold none in a
    // literal; a password hash is full of them, but goes in as a parameter and is not touched.
    QByteArray numbered = sql;
    numbered.replace('$', '?');
    int result = sqlite3_prepare_v2(database, numbered.constData(), -1, &statement, nullptr);
    // Stops at the first error and leaves its code in result, so the step below is skipped and the
    // last check reports it. SQLite counts parameters from 1, hence i + 1.
    for (int i = 0; result == SQLITE_OK && i < parameters.size(); ++i) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the binding does not
        // depend on how long the list lives.
        result = sqlite3_bind_text(statement, i + 1, parameters.at(i).constData(),
                                   int(parameters.at(i).size()), SQLITE_TRANSIENT);
    }
    // One step is the whole of a statement that returns no rows, and ends in SQLITE_DONE. A SELECT
    // with a result would give SQLITE_ROW and fail the check below.
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // Before the close, since sqlite3_close refuses a connection with a statement still open. With
    // a null statement, after a failed prepare, this does nothing.
    sqlite3_finalize(statement);
    // Copied now because the text belongs to the connection and is gone once that is closed. The
    // check waits until after the close, so a failure leaves no handle open.
    const QByteArray error = sqlite3_errmsg(database);
    sqlite3_close(database);
    QVERIFY2(result == SQLITE_DONE, error.constData());
}

// Needs a signUp for the same address first: the INSERT takes its row from accounts, and with no
// match it adds nothing and still succeeds.
void AccountRecordsTest::setAside(const QString& email, const QString& password)
{
    // Hashed at the same limits as openRecords uses, so this account looks to the records like one
    // of their own.
    const QByteArray hash = accounts::PasswordHasher(accounts::PasswordHashLimits::lowest())
                                .hash(newPassword(password));
    QVERIFY(!hash.isEmpty());
    // The id is derived from the kept account's, so that the two differ: account 1 gets a
    // set-aside account 9001 with kept_account_id 1. The email_key is copied, which puts both
    // accounts under one address.
    execute("INSERT INTO displaced_accounts (account_id, name, email, email_key, password_hash,"
            " kept_account_id, reason) SELECT 9000 + id, 'Set aside', $1, email_key, $2, id,"
            " 'a test' FROM accounts WHERE email_key = $3",
            {email.toUtf8(), hash, keyOf(email)});
}

// The store is given only the hash; the token itself exists nowhere but in the returned value, as
// it would in a mail. A refusal gives an empty array. The address and name are dropped here, and
// resetLink_setsAPasswordOnce looks at them instead.
QByteArray AccountRecordsTest::startReset(const QString& email, qint64 expires)
{
    const QByteArray token = ResetToken::make();
    QByteArray address;
    QByteArray name;
    if (m_records->startPasswordReset(keyOf(email), ResetToken::hashOf(token), expires, address,
                                      name) != Result::Accepted)
        return {};
    return token;
}

void AccountRecordsTest::registerAccount_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<Result>("result");

    QTest::newRow("another address") << "bo@example.org" << Result::Accepted;
    QTest::newRow("the same address") << "ova@example.org" << Result::Refused;
    QTest::newRow("the same address in capitals") << "OVA@Example.org" << Result::Refused;
    // Greek omicron, nu and alpha: another address that the player would
    // take for this one, and is told so apart from a taken one.
    QTest::newRow("a lookalike address")
        << u"\u03BF\u03BD\u03B1@example.org"_qs << Result::RefusedAsLookalike;
}

void AccountRecordsTest::registerAccount()
{
    // Each row meets a store that holds Ova's account alone.
    QFETCH(QString, email);
    QFETCH(Result, result);
    signUp(QStringLiteral("Ova"), QStringLiteral("ova@example.org"),
           QStringLiteral("correct horse"));

    auto registration = std::get<accounts::Registration>(accounts::AccountInput::checkRegistration(
        QStringLiteral("Eve"), email, QStringLiteral("another one")));
    QCOMPARE(m_records->registerAccount(registration), result);
    // Starts at a number no count can be, so a call that left it alone would not pass for an
    // answer.
    qint64 accounts = -1;
    QCOMPARE(m_records->countAccounts(accounts), Result::Accepted);
    // Two when the second sign-up was let in, one otherwise: a refused registration must leave no
    // row behind.
    QCOMPARE(accounts, result == Result::Accepted ? 2 : 1);
}

void AccountRecordsTest::changePassword_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Result>("result");

    // Every row runs against two accounts, Ada's with "correct horse" and Bo's with "battery
    // staple"; only a pair that belongs together may change anything.
    QTest::newRow("its own password") << "ada@example.org"
                                      << "correct horse" << Result::Accepted;
    QTest::newRow("typed in capitals, with spaces") << "  ADA@Example.org "
                                                    << "correct horse" << Result::Accepted;
    QTest::newRow("a wrong password") << "ada@example.org"
                                      << "correct horse!" << Result::Refused;
    // A password that exists in the store but belongs to Bo: the match has to be on the address
    // and the password together.
    QTest::newRow("another account's password") << "ada@example.org"
                                                << "battery staple" << Result::Refused;
    QTest::newRow("an address without an account") << "eve@example.org"
                                                   << "correct horse" << Result::Refused;
}

void AccountRecordsTest::changePassword()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(Result, result);
    signUp(QStringLiteral("Ada"), QStringLiteral("ada@example.org"),
           QStringLiteral("correct horse"));
    signUp(QStringLiteral("Bo"), QStringLiteral("bo@example.org"),
           QStringLiteral("battery staple"));

    QCOMPARE(m_records->changePassword(credentials(email, password),
                                       newPassword(QStringLiteral("new and long"))),
             result);

    // One flag turns both checks on Ada round. After an accepted change the new password signs in
    // and the old one does not; after a refused one it is the reverse, also in the row that names
    // Eve.
    const bool changed = result == Result::Accepted;
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("new and long")),
             changed ? Result::Accepted : Result::Refused);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("correct horse")),
             changed ? Result::Refused : Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("bo@example.org"), QStringLiteral("battery staple")),
             Result::Accepted);
}

void AccountRecordsTest::deleteAccount_removesThatAccountOnly()
{
    signUp(QStringLiteral("Ada"), QStringLiteral("ada@example.org"),
           QStringLiteral("correct horse"));
    signUp(QStringLiteral("Bo"), QStringLiteral("bo@example.org"),
           QStringLiteral("battery staple"));

    // Bo's password with Ada's address: refused, and the accepted deletion after it shows that the
    // account was still there.
    QCOMPARE(m_records->deleteAccount(
                 credentials(QStringLiteral("ada@example.org"), QStringLiteral("battery staple"))),
             Result::Refused);
    QCOMPARE(m_records->deleteAccount(
                 credentials(QStringLiteral("ADA@example.org"), QStringLiteral("correct horse"))),
             Result::Accepted);
    // Deleting a second time is refused just like a wrong password, so the caller cannot tell an
    // account that is gone from a password that is wrong.
    QCOMPARE(m_records->deleteAccount(
                 credentials(QStringLiteral("ada@example.org"), QStringLiteral("correct horse"))),
             Result::Refused);

    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("correct horse")),
             Result::Refused);
    QCOMPARE(signIn(QStringLiteral("bo@example.org"), QStringLiteral("battery staple")),
             Result::Accepted);
    qint64 accounts = -1;
    QCOMPARE(m_records->countAccounts(accounts), Result::Accepted);
    QCOMPARE(accounts, 1);
    // The address is free again, and so is one that looks like it.
    signUp(QStringLiteral("Ada again"), QStringLiteral("ada@example.org"),
           QStringLiteral("a new start"));
    // The new account has a different password from the deleted one, so this cannot pass on a row
    // left over from before.
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("a new start")),
             Result::Accepted);
}

void AccountRecordsTest::setAside_changedAndDeletedOnTheirOwn_data()
{
    QTest::addColumn<QString>("deletedWith");
    QTest::addColumn<QString>("stillSignsIn");

    QTest::newRow("the one set aside") << "set aside pass"
                                       << "kept password";
    // The set-aside account takes the kept one's place, and keeps signing in.
    QTest::newRow("the kept one") << "kept password"
                                  << "set aside pass";
}

void AccountRecordsTest::setAside_changedAndDeletedOnTheirOwn()
{
    // The row picks which of the two accounts goes first; the other has to keep the address and go
    // on signing in.
    QFETCH(QString, deletedWith);
    QFETCH(QString, stillSignsIn);
    const QString email = QStringLiteral("ada@example.org");
    signUp(QStringLiteral("Ada"), email, QStringLiteral("kept password"));
    setAside(email, QStringLiteral("set aside pass"));
    // Both accounts answer to one address, and the password alone decides which of them is meant.
    QCOMPARE(signIn(email, QStringLiteral("set aside pass")), Result::Accepted);

    // A change reaches the account the password signs in to, and no other.
    QCOMPARE(m_records->changePassword(credentials(email, QStringLiteral("set aside pass")),
                                       newPassword(QStringLiteral("set aside, new"))),
             Result::Accepted);
    QCOMPARE(signIn(email, QStringLiteral("set aside pass")), Result::Refused);
    QCOMPARE(signIn(email, QStringLiteral("kept password")), Result::Accepted);
    // Puts the first password back, because the rows name the accounts by "set aside pass" and
    // "kept password" in the steps below.
    QCOMPARE(m_records->changePassword(credentials(email, QStringLiteral("set aside, new")),
                                       newPassword(QStringLiteral("set aside pass"))),
             Result::Accepted);

    QCOMPARE(m_records->deleteAccount(credentials(email, deletedWith)), Result::Accepted);
    QCOMPARE(signIn(email, deletedWith), Result::Refused);
    QCOMPARE(signIn(email, stillSignsIn), Result::Accepted);
    qint64 accounts = -1;
    QCOMPARE(m_records->countAccounts(accounts), Result::Accepted);
    QCOMPARE(accounts, 1);
    // Still taken: an account has it.
    auto registration = std::get<accounts::Registration>(accounts::AccountInput::checkRegistration(
        QStringLiteral("Eve"), email, QStringLiteral("another one")));
    // The same registration is tried again at the end, where it is accepted: the address is taken
    // until the last of its accounts is deleted, not the first.
    QCOMPARE(m_records->registerAccount(registration), Result::Refused);

    QCOMPARE(m_records->deleteAccount(credentials(email, stillSignsIn)), Result::Accepted);
    QCOMPARE(m_records->countAccounts(accounts), Result::Accepted);
    QCOMPARE(accounts, 0);
    QCOMPARE(m_records->registerAccount(registration), Result::Accepted);
}

// These calls take a key and no password, so they cannot tell the accounts of one address apart in
// the way a sign-in does.
void AccountRecordsTest::operatorCalls_byAddressAlone()
{
    const QString email = QStringLiteral("ada@example.org");
    signUp(QStringLiteral("Ada"), email, QStringLiteral("kept password"));
    setAside(email, QStringLiteral("set aside pass"));
    signUp(QStringLiteral("Bo"), QStringLiteral("bo@example.org"),
           QStringLiteral("battery staple"));

    const accounts::SecretBytes chosen = newPassword(QStringLiteral("chosen by the operator"));
    QCOMPARE(m_records->setPassword(keyOf(QStringLiteral("eve@example.org")), chosen),
             Result::Refused);
    QCOMPARE(m_records->setPassword(keyOf(QStringLiteral("ADA@example.org")), chosen),
             Result::Accepted);
    QCOMPARE(signIn(email, QStringLiteral("chosen by the operator")), Result::Accepted);
    QCOMPARE(signIn(email, QStringLiteral("kept password")), Result::Refused);

    // The refused call has to write 0 here, not merely leave the number alone; starting at -1
    // tells the two apart.
    qint64 deleted = -1;
    QCOMPARE(m_records->deleteAccountsOf(keyOf(QStringLiteral("eve@example.org")), deleted),
             Result::Refused);
    QCOMPARE(deleted, 0);
    QCOMPARE(m_records->deleteAccountsOf(keyOf(email), deleted), Result::Accepted);
    // Ada's kept account and the one set aside go together, so 2; Bo's, under another key, stays
    // and is the 1 counted below.
    QCOMPARE(deleted, 2);
    QCOMPARE(signIn(email, QStringLiteral("chosen by the operator")), Result::Refused);
    QCOMPARE(signIn(email, QStringLiteral("set aside pass")), Result::Refused);
    QCOMPARE(signIn(QStringLiteral("bo@example.org"), QStringLiteral("battery staple")),
             Result::Accepted);
    qint64 accounts = -1;
    QCOMPARE(m_records->countAccounts(accounts), Result::Accepted);
    QCOMPARE(accounts, 1);
}

void AccountRecordsTest::resetLink_setsAPasswordOnce()
{
    // Capitals in the address and a line break in the name, to show below that both come back
    // exactly as they were typed. The request itself uses the address in small letters.
    signUp(QStringLiteral("Ada\r\nBcc: x"), QStringLiteral("Ada@Example.org"),
           QStringLiteral("forgotten one"));
    const QByteArray token = ResetToken::make();
    QByteArray email;
    QByteArray name;
    QCOMPARE(m_records->startPasswordReset(keyOf(QStringLiteral("ada@example.org")),
                                           ResetToken::hashOf(token), expiresAt, email, name),
             Result::Accepted);
    // Where the mail goes, as the account has it.
    QCOMPARE(email, "Ada@Example.org");
    // The name keeps its line break, so the records do not make it fit for a mail header: that is
    // up to whoever writes the mail.
    QCOMPARE(name, "Ada\r\nBcc: x");

    const accounts::SecretBytes chosen = newPassword(QStringLiteral("remembered now"));
    // The last second that works: 1'800'001'799, one before the link's time.
    QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(token), expiresAt - 1, chosen),
             Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("remembered now")),
             Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("forgotten one")),
             Result::Refused);
    // Used once, it is gone.
    QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(token), sentAt,
                                              newPassword(QStringLiteral("someone else's"))),
             Result::Refused);
    // The second try was made at sentAt, well before the link's time, so only its earlier use can
    // have voided it; and the refused password did not take effect.
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("remembered now")),
             Result::Accepted);
}

void AccountRecordsTest::resetLink_void_data()
{
    // Each text picks a branch in the test. One that matches none ends in the last branch, which
    // shortens the token, so a new row needs a branch of its own.
    QTest::addColumn<QString>("what");

    QTest::newRow("expired at its time") << "expired";
    QTest::newRow("overtaken by a newer link") << "overtaken";
    QTest::newRow("password changed") << "changed";
    QTest::newRow("password set by the operator") << "set";
    QTest::newRow("account deleted") << "deleted";
    QTest::newRow("account deleted and made again") << "made again";
    QTest::newRow("address's accounts deleted") << "deleted by the operator";
    QTest::newRow("a token of another form") << "malformed";
}

void AccountRecordsTest::resetLink_void()
{
    QFETCH(QString, what);
    const QString email = QStringLiteral("ada@example.org");
    const QString password = QStringLiteral("forgotten one");
    signUp(QStringLiteral("Ada"), email, password);
    // Every branch starts from this one good link and then changes the token, the time or the
    // account, and sets stillSignsIn to the password that should work afterwards.
    QByteArray token = startReset(email);
    QVERIFY(!token.isEmpty());
    qint64 at = sentAt;
    QString stillSignsIn = password;

    if (what == QLatin1String("expired")) {
        // The link's own time is already too late; one second less is accepted in
        // resetLink_setsAPasswordOnce.
        at = expiresAt;
    } else if (what == QLatin1String("overtaken")) {
        const QByteArray newer = startReset(email);
        QVERIFY(!newer.isEmpty());
        // The newer one works.
        QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(newer), at,
                                                  newPassword(QStringLiteral("from the newer"))),
                 Result::Accepted);
        stillSignsIn = QStringLiteral("from the newer");
    } else if (what == QLatin1String("changed")) {
        QCOMPARE(m_records->changePassword(credentials(email, password),
                                           newPassword(QStringLiteral("changed by hand"))),
                 Result::Accepted);
        stillSignsIn = QStringLiteral("changed by hand");
    } else if (what == QLatin1String("set")) {
        QCOMPARE(m_records->setPassword(keyOf(email), newPassword(QStringLiteral("set for her"))),
                 Result::Accepted);
        stillSignsIn = QStringLiteral("set for her");
    } else if (what == QLatin1String("deleted") || what == QLatin1String("made again")) {
        QCOMPARE(m_records->deleteAccount(credentials(email, password)), Result::Accepted);
        // Empty means that no account is left to sign in to, and the last check is then skipped.
        // "made again" fills it once more.
        stillSignsIn.clear();
        if (what == QLatin1String("made again")) {
            signUp(QStringLiteral("Ada"), email, QStringLiteral("a new start"));
            stillSignsIn = QStringLiteral("a new start");
        }
    } else if (what == QLatin1String("deleted by the operator")) {
        qint64 deleted = 0;
        QCOMPARE(m_records->deleteAccountsOf(keyOf(email), deleted), Result::Accepted);
        stillSignsIn.clear();
    } else {
        // One character short, so it is not the token that was sent, and its hash has to match no
        // stored link.
        token.chop(1);
    }

    // The same ending for every row: the link is refused, the password that came with it does not
    // sign in, and the one that should still work does.
    QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(token), at,
                                              newPassword(QStringLiteral("an attacker's"))),
             Result::Refused);
    QCOMPARE(signIn(email, QStringLiteral("an attacker's")), Result::Refused);
    if (!stillSignsIn.isEmpty())
        QCOMPARE(signIn(email, stillSignsIn), Result::Accepted);
}

void AccountRecordsTest::resetLink_unknownAddress_storesNothing()
{
    signUp(QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("forgotten"));
    const QByteArray token = ResetToken::make();
    // Filled beforehand, so the checks below show that a refused request empties both and leaves
    // no earlier address for a caller to write to.
    QByteArray email = "left over";
    QByteArray name = "left over";
    QCOMPARE(m_records->startPasswordReset(keyOf(QStringLiteral("eve@example.org")),
                                           ResetToken::hashOf(token), expiresAt, email, name),
             Result::Refused);
    QVERIFY(email.isEmpty());
    QVERIFY(name.isEmpty());
    // An account made later under that address is not reached by it.
    signUp(QStringLiteral("Eve"), QStringLiteral("eve@example.org"), QStringLiteral("eve's own"));
    // Completed before its time and with an account now under that very address, so the refusal
    // can only mean that nothing was stored for the token.
    QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(token), sentAt,
                                              newPassword(QStringLiteral("an attacker's"))),
             Result::Refused);
}

void AccountRecordsTest::secondRecords_seeEveryChangeAtOnce()
{
    // Opened before any of the changes, so anything it had read once and kept would show up as a
    // wrong answer below.
    const auto other = openRecords();
    QVERIFY(other);
    signUp(QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("first one"));

    QCOMPARE(m_records->changePassword(
                 credentials(QStringLiteral("ada@example.org"), QStringLiteral("first one")),
                 newPassword(QStringLiteral("second one"))),
             Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("second one"), other.get()),
             Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("first one"), other.get()),
             Result::Refused);

    // A link one sent, the other completes, once.
    const QByteArray token = startReset(QStringLiteral("ada@example.org"));
    QCOMPARE(other->completePasswordReset(ResetToken::hashOf(token), sentAt,
                                          newPassword(QStringLiteral("third one"))),
             Result::Accepted);
    // The use by the other object has to count here too, or a link could set two passwords through
    // two servers.
    QCOMPARE(m_records->completePasswordReset(ResetToken::hashOf(token), sentAt,
                                              newPassword(QStringLiteral("fourth one"))),
             Result::Refused);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("third one")),
             Result::Accepted);

    QCOMPARE(other->deleteAccount(
                 credentials(QStringLiteral("ada@example.org"), QStringLiteral("third one"))),
             Result::Accepted);
    QCOMPARE(signIn(QStringLiteral("ada@example.org"), QStringLiteral("third one")),
             Result::Refused);
}

// Gives the test a main with a QCoreApplication, so it runs without a display. The include after
// it is needed because a Q_OBJECT class defined in a .cpp file gets its moc code only that way.
QTEST_GUILESS_MAIN(AccountRecordsTest)
#include "tst_account_records.moc"
