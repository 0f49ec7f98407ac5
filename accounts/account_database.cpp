#include "account_database.h"

#include "sqlite_statement.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sqlite3.h>

namespace {

Q_LOGGING_CATEGORY(accountLog, "quillabee.accounts")

constexpr int schemaVersion = 1;

// Logs what went wrong as SQLite's fixed text for the code: never a path,
// an e-mail address, a password or a hash.
void logFailure(const char* action, int code)
{
    qCWarning(accountLog, "%s failed: %s (%d)", action, sqlite3_errstr(code), code);
}

} // namespace

AccountDatabase::AccountDatabase(QString path, PasswordHashLimits limits,
                                 std::chrono::milliseconds busyTimeout)
    : m_path(std::move(path)), m_busyTimeout(busyTimeout), m_hasher(limits)
{}

AccountDatabase::~AccountDatabase()
{
    close();
}

bool AccountDatabase::open()
{
    if (m_database)
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        qCWarning(accountLog, "cannot create the folder for the account store");
        return false;
    }
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int result =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_database, flags, nullptr);
    if (result != SQLITE_OK) {
        logFailure("opening the account store", result);
        close();
        return false;
    }
    sqlite3_busy_timeout(m_database, int(m_busyTimeout.count()));
    if (!prepareFile() || !prepareSchema()) {
        close();
        return false;
    }
    return true;
}

// Reads before it writes: a file that is not a sound SQLite database is
// refused before anything (the switch to WAL included) could change it.
bool AccountDatabase::prepareFile()
{
    if (const int result = execute("PRAGMA schema_version"); result != SQLITE_OK) {
        logFailure("reading the account store", result);
        return false;
    }
    if (firstValue("PRAGMA quick_check") != "ok") {
        qCWarning(accountLog, "the account store failed its consistency check");
        return false;
    }
    // A file from a newer version of the game is left for that version.
    if (const int version = firstValue("PRAGMA user_version").toInt(); version > schemaVersion) {
        qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
        return false;
    }
    if (firstValue("PRAGMA journal_mode=WAL") != "wal") {
        qCWarning(accountLog, "the account store cannot use write-ahead logging");
        return false;
    }
    if (const int result = execute("PRAGMA synchronous=FULL"); result != SQLITE_OK) {
        logFailure("setting up the account store", result);
        return false;
    }
    return true;
}

bool AccountDatabase::prepareSchema()
{
    if (const int result = execute("BEGIN IMMEDIATE"); result != SQLITE_OK) {
        logFailure("locking the account store", result);
        return false;
    }
    const int version = firstValue("PRAGMA user_version").toInt();
    int result = SQLITE_OK;
    if (version == 0) {
        result = execute("CREATE TABLE accounts ("
                         " id INTEGER PRIMARY KEY,"
                         " name TEXT NOT NULL,"
                         " email TEXT NOT NULL,"
                         " email_key TEXT NOT NULL UNIQUE,"
                         " password_hash TEXT NOT NULL"
                         ") STRICT");
        if (result == SQLITE_OK)
            result = execute("PRAGMA user_version = 1");
    } else if (version != schemaVersion) {
        qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
        execute("ROLLBACK");
        return false;
    }
    if (result == SQLITE_OK)
        result = execute("COMMIT");
    if (result != SQLITE_OK) {
        logFailure("creating the account table", result);
        execute("ROLLBACK");
        return false;
    }
    return true;
}

AccountDatabase::Result AccountDatabase::registerAccount(const Registration& registration)
{
    if (!open())
        return Result::Unavailable;
    // Hash outside any transaction: it is the slow part, and holding the
    // write lock meanwhile would stall other processes.
    const QByteArray hash = m_hasher.hash(registration.password);
    if (hash.isEmpty()) {
        qCWarning(accountLog, "hashing a password failed");
        return Result::Unavailable;
    }
    // The UNIQUE constraint decides between two sign-ups of one e-mail, even
    // from two processes at once; a check before the insert could not.
    SqliteStatement insert(m_database,
                           "INSERT INTO accounts (name, email, email_key, password_hash)"
                           " VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, registration.name);
    insert.bind(2, registration.email);
    insert.bind(3, registration.emailKey);
    insert.bind(4, hash);
    const int result = insert.step();
    if (result == SQLITE_DONE)
        return Result::Accepted;
    if (result == SQLITE_CONSTRAINT_UNIQUE)
        return Result::Refused;
    logFailure("registering an account", result);
    return Result::Unavailable;
}

AccountDatabase::Result AccountDatabase::signIn(const Credentials& credentials)
{
    if (!open())
        return Result::Unavailable;
    SqliteStatement select(m_database,
                           "SELECT id, password_hash FROM accounts WHERE email_key = ?1");
    select.bind(1, credentials.emailKey);
    const int result = select.step();
    if (result == SQLITE_DONE) {
        m_hasher.verifyWithoutAccount(credentials.password);
        return Result::Refused;
    }
    if (result != SQLITE_ROW) {
        logFailure("looking up an account", result);
        return Result::Unavailable;
    }
    const qint64 id = select.integerColumn(0);
    const QByteArray hash = select.textColumn(1);
    if (!m_hasher.verify(hash, credentials.password))
        return Result::Refused;
    if (m_hasher.needsRehash(hash))
        replaceHash(id, hash, credentials.password);
    return Result::Accepted;
}

// Brings an older hash up to the current limits. The sign-in has succeeded
// either way, so a failure here only leaves the old hash in place.
void AccountDatabase::replaceHash(qint64 id, const QByteArray& oldHash, const SecretBytes& password)
{
    const QByteArray newHash = m_hasher.hash(password);
    if (newHash.isEmpty())
        return;
    SqliteStatement update(m_database, "UPDATE accounts SET password_hash = ?1"
                                       " WHERE id = ?2 AND password_hash = ?3");
    update.bind(1, newHash);
    update.bind(2, id);
    update.bind(3, oldHash);
    if (const int result = update.step(); result != SQLITE_DONE)
        logFailure("updating a password hash", result);
}

int AccountDatabase::execute(const char* sql)
{
    SqliteStatement statement(m_database, sql);
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW)
        result = statement.step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

QByteArray AccountDatabase::firstValue(const char* sql)
{
    SqliteStatement statement(m_database, sql);
    if (statement.step() != SQLITE_ROW)
        return {};
    return statement.textColumn(0);
}

void AccountDatabase::close()
{
    sqlite3_close(m_database);
    m_database = nullptr;
}
