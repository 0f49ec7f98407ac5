// SPDX-License-Identifier: MIT

#include "accounts/account_database.h"

#include "accounts/sqlite_statement.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace accounts {

namespace {

Q_LOGGING_CATEGORY(accountLog, "quillabee.accounts")

// 2: e-mail keys in NFC, and a table for accounts that this set aside.
constexpr int schemaVersion = 2;

// Logs what went wrong as SQLite's fixed text for the code: never a path,
// an e-mail address, a password or a hash.
void logFailure(const char* action, int code)
{
    qCWarning(accountLog, "%s failed: %s (%d)", action, sqlite3_errstr(code), code);
}

// What the operating system's own error says about the cause.
AccountProblem problemForSystemError(int error)
{
#ifdef Q_OS_WIN
    // GetLastError() values: ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT,
    // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL.
    switch (error) {
    case 5:
    case 19:
        return AccountProblem::NoPermission;
    case 39:
    case 112:
        return AccountProblem::DiskFull;
    default:
        return AccountProblem::Other;
    }
#else
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return AccountProblem::NoPermission;
    case ENOSPC:
    case EFBIG: // a file size limit, as good as a full disk for the user
#ifdef EDQUOT
    case EDQUOT:
#endif
        return AccountProblem::DiskFull;
    default:
        return AccountProblem::Other;
    }
#endif
}

AccountProblem problemFor(int code, int systemError)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return AccountProblem::Busy;
    case SQLITE_FULL:
        return AccountProblem::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return AccountProblem::NoPermission;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return AccountProblem::Damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return problemForSystemError(systemError);
    default:
        return AccountProblem::Other;
    }
}

#ifdef Q_OS_UNIX
// Takes the group's and others' bits away; the owner's stay as they are, so a
// file the user made read-only stays read-only.
void makeOwnerOnly(const QByteArray& path, mode_t ownerBits)
{
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0 || (status.st_mode & 077) == 0)
        return;
    if (::chmod(path.constData(), status.st_mode & ownerBits) != 0) {
        const int error = errno;
        qCWarning(accountLog, "cannot make a file of the account store private (errno %d)", error);
    }
}
#endif

const char* const accountsTable = "CREATE TABLE accounts ("
                                  " id INTEGER PRIMARY KEY,"
                                  " name TEXT NOT NULL,"
                                  " email TEXT NOT NULL,"
                                  " email_key TEXT NOT NULL UNIQUE,"
                                  " password_hash TEXT NOT NULL"
                                  ") STRICT";

// Rows that an upgrade took out of `accounts`, whole, with the account that
// kept their place: nothing leaves the file without a trace.
const char* const displacedTable = "CREATE TABLE displaced_accounts ("
                                   " id INTEGER PRIMARY KEY,"
                                   " account_id INTEGER NOT NULL,"
                                   " name TEXT NOT NULL,"
                                   " email TEXT NOT NULL,"
                                   " email_key TEXT NOT NULL,"
                                   " password_hash TEXT NOT NULL,"
                                   " kept_account_id INTEGER NOT NULL,"
                                   " reason TEXT NOT NULL"
                                   ") STRICT";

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
    m_problem = AccountProblem::None;
    if (!prepareFolder() || !preparePermissions() || !hasDatabaseHeader())
        return false;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int result =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_database, flags, nullptr);
    if (result != SQLITE_OK) {
        fail("opening the account store", result);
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

bool AccountDatabase::prepareFolder()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(accountLog, "cannot create the folder for the account store");
        const QFileInfo info(folder);
        return fail(info.exists() && !info.isDir() ? AccountProblem::Other
                                                   : AccountProblem::NoPermission);
    }
#ifdef Q_OS_UNIX
    makeOwnerOnly(QFile::encodeName(folder), 0700);
#endif
    return true;
}

// The file is made owner-only before SQLite first opens it, so there is no
// moment in which others may read it; SQLite gives its -wal and -shm files the
// mode of the database. Files made wider by hand are narrowed at every open.
bool AccountDatabase::preparePermissions()
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(m_path);
    const int file = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) {
        ::close(file);
    } else if (errno != EEXIST) {
        const int error = errno;
        qCWarning(accountLog, "cannot create the account store (errno %d)", error);
        return fail(problemForSystemError(error));
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        makeOwnerOnly(path + suffix, 0600);
#endif
    return true;
}

// SQLite would read a write-ahead log left beside a file that is no longer a
// database (bytes copied over it, say) and write that log's pages into it; and
// it drops a log beside an empty file. Either way accounts could be lost, so
// such a file is refused before SQLite touches it.
bool AccountDatabase::hasDatabaseHeader()
{
    const QFileInfo info(m_path);
    if (!info.isFile())
        return true; // SQLite says why it cannot open it
    if (info.size() == 0) {
        if (QFileInfo(m_path + QStringLiteral("-wal")).size() == 0)
            return true;
        qCWarning(accountLog, "the account store is empty beside a write-ahead log");
        return fail(AccountProblem::Damaged);
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(accountLog, "cannot read the account store");
        return fail(AccountProblem::NoPermission);
    }
    if (file.read(16) != QByteArray("SQLite format 3", 16)) {
        qCWarning(accountLog, "the account store does not begin like a SQLite file");
        return fail(AccountProblem::Damaged);
    }
    return true;
}

// Reads before it writes: a file that is not a sound SQLite database is
// refused before anything (the switch to WAL included) could change it.
bool AccountDatabase::prepareFile()
{
    QByteArray value;
    if (const int result = execute("PRAGMA schema_version"); result != SQLITE_OK)
        return fail("reading the account store", result);
    if (const int result = firstValue("PRAGMA quick_check", value); result != SQLITE_OK)
        return fail("checking the account store", result);
    if (value != "ok") {
        qCWarning(accountLog, "the account store failed its consistency check");
        return fail(AccountProblem::Damaged);
    }
    // A file from a newer version of the game is left for that version.
    if (const int result = firstValue("PRAGMA user_version", value); result != SQLITE_OK)
        return fail("reading the account store", result);
    if (const int version = value.toInt(); version > schemaVersion) {
        qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
        return fail(AccountProblem::NewerVersion);
    }
    if (const int result = firstValue("PRAGMA journal_mode=WAL", value); result != SQLITE_OK)
        return fail("switching to write-ahead logging", result);
    if (value != "wal") {
        qCWarning(accountLog, "the account store cannot use write-ahead logging");
        return fail(AccountProblem::Other);
    }
    if (const int result = execute("PRAGMA synchronous=FULL"); result != SQLITE_OK)
        return fail("setting up the account store", result);
    return true;
}

bool AccountDatabase::prepareSchema()
{
    if (const int result = execute("BEGIN IMMEDIATE"); result != SQLITE_OK)
        return fail("locking the account store", result);
    QByteArray value;
    int result = firstValue("PRAGMA user_version", value);
    const int version = value.toInt();
    if (result == SQLITE_OK) {
        if (version == 0) {
            result = createSchema();
        } else if (version == 1) {
            result = migrateFromVersion1();
        } else if (version != schemaVersion) {
            qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
            fail(version > schemaVersion ? AccountProblem::NewerVersion : AccountProblem::Damaged);
            execute("ROLLBACK");
            return false;
        }
    }
    if (result == SQLITE_OK)
        result = execute("COMMIT");
    if (result != SQLITE_OK) {
        fail("preparing the account table", result);
        execute("ROLLBACK");
        return false;
    }
    if (version != schemaVersion)
        checkpoint();
    return true;
}

int AccountDatabase::createSchema()
{
    int result = execute(accountsTable);
    if (result == SQLITE_OK)
        result = execute(displacedTable);
    if (result == SQLITE_OK)
        result = execute("PRAGMA user_version = 2");
    return result;
}

// Version 1 matched e-mail addresses on their case-folded form as typed, so an
// address typed precomposed and decomposed could hold two accounts. Runs
// inside the caller's transaction: the file holds either layout whole.
int AccountDatabase::migrateFromVersion1()
{
    int result = execute(displacedTable);
    if (result != SQLITE_OK)
        return result;
    struct Row
    {
        qint64 id;
        QByteArray newKey;
    };
    QList<Row> rows;
    {
        SqliteStatement select(m_database, "SELECT id, email FROM accounts ORDER BY id");
        while ((result = select.step()) == SQLITE_ROW) {
            const QString email = QString::fromUtf8(select.textColumn(1));
            rows.append({select.integerColumn(0), AccountInput::emailKey(email).toUtf8()});
        }
        if (result != SQLITE_DONE)
            return result;
    }
    // The older account keeps an address that two rows now share; the younger
    // moves whole to displaced_accounts, from where it can be brought back.
    QHash<QByteArray, qint64> owners;
    QList<Row> kept;
    for (const Row& row : std::as_const(rows)) {
        const auto owner = owners.constFind(row.newKey);
        if (owner == owners.cend()) {
            owners.insert(row.newKey, row.id);
            kept.append(row);
            continue;
        }
        SqliteStatement move(m_database,
                             "INSERT INTO displaced_accounts (account_id, name, email, email_key,"
                             " password_hash, kept_account_id, reason)"
                             " SELECT id, name, email, email_key, password_hash, ?2,"
                             " 'same e-mail address as the kept account once normalised to NFC'"
                             " FROM accounts WHERE id = ?1");
        move.bind(1, row.id);
        move.bind(2, *owner);
        if ((result = move.step()) != SQLITE_DONE)
            return result;
        SqliteStatement remove(m_database, "DELETE FROM accounts WHERE id = ?1");
        remove.bind(1, row.id);
        if ((result = remove.step()) != SQLITE_DONE)
            return result;
        qCWarning(accountLog,
                  "account %lld set aside in displaced_accounts: its e-mail address is that of "
                  "the older account %lld",
                  qlonglong(row.id), qlonglong(*owner));
    }
    // Real keys hold an '@', so no parked key meets one: no new key can clash
    // with an old key that is about to change.
    if ((result = execute("UPDATE accounts SET email_key = 'parked ' || id")) != SQLITE_OK)
        return result;
    for (const Row& row : std::as_const(kept)) {
        SqliteStatement update(m_database, "UPDATE accounts SET email_key = ?2 WHERE id = ?1");
        update.bind(1, row.id);
        update.bind(2, row.newKey);
        if ((result = update.step()) != SQLITE_DONE)
            return result;
    }
    return execute("PRAGMA user_version = 2");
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
        fail(AccountProblem::Other);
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
    if (result == SQLITE_DONE) {
        checkpoint();
        return Result::Accepted;
    }
    if (result == SQLITE_CONSTRAINT_UNIQUE)
        return Result::Refused;
    fail("registering an account", result);
    return Result::Unavailable;
}

AccountDatabase::Result AccountDatabase::signIn(const Credentials& credentials)
{
    if (!open())
        return Result::Unavailable;
    int result = SQLITE_OK;
    qint64 id = 0;
    QByteArray hash;
    {
        // Finished before any rehash, whose checkpoint waits for no reader.
        SqliteStatement select(m_database,
                               "SELECT id, password_hash FROM accounts WHERE email_key = ?1");
        select.bind(1, credentials.emailKey);
        result = select.step();
        if (result == SQLITE_ROW) {
            id = select.integerColumn(0);
            hash = select.textColumn(1);
        }
    }
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        fail("looking up an account", result);
        return Result::Unavailable;
    }
    if (result == SQLITE_DONE || !m_hasher.isVerifiable(hash)) {
        if (result == SQLITE_ROW)
            qCWarning(accountLog, "account %lld has a password hash this version does not verify",
                      qlonglong(id));
        // As much work as a wrong password, form for form.
        m_hasher.verifyWithoutAccount(credentials.password);
        if (credentials.typedPassword.size() != 0)
            m_hasher.verifyWithoutAccount(credentials.typedPassword);
        return Result::Refused;
    }
    bool typedForm = false;
    if (!verifyAsTyped(hash, credentials, typedForm))
        return Result::Refused;
    if (typedForm || m_hasher.needsRehash(hash))
        replaceHash(id, hash, credentials.password);
    return Result::Accepted;
}

// Tries the NFC form, then the form as typed, which accounts made before
// passwords were normalised were hashed from. `typedForm` tells which matched.
bool AccountDatabase::verifyAsTyped(const QByteArray& hash, const Credentials& credentials,
                                    bool& typedForm)
{
    for (const SecretBytes* password : {&credentials.password, &credentials.typedPassword}) {
        if (password->size() == 0)
            continue;
        if (m_hasher.verify(hash, *password)) {
            typedForm = password == &credentials.typedPassword;
            return true;
        }
        // A hash made at older, lower limits refuses sooner than the stand-in
        // hash would for an unknown e-mail; the difference would tell which
        // addresses have accounts.
        if (m_hasher.isCheaper(hash))
            m_hasher.verifyWithoutAccount(*password);
    }
    return false;
}

// Brings an older hash up to the current limits, and to the NFC form of the
// password. The sign-in has succeeded either way, so a failure here only
// leaves the old hash in place.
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
    else
        checkpoint();
}

QByteArray AccountDatabase::pragma(const char* name)
{
    QByteArray value;
    if (m_database)
        firstValue(QByteArray("PRAGMA ").append(name).constData(), value);
    return value;
}

int AccountDatabase::execute(const char* sql)
{
    SqliteStatement statement(m_database, sql);
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW)
        result = statement.step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

int AccountDatabase::firstValue(const char* sql, QByteArray& value)
{
    value.clear();
    SqliteStatement statement(m_database, sql);
    const int result = statement.step();
    if (result == SQLITE_ROW)
        value = statement.textColumn(0);
    return result == SQLITE_ROW || result == SQLITE_DONE ? SQLITE_OK : result;
}

// After each commit. The commit is durable before this, so a checkpoint that
// cannot finish now (another process still reading) only leaves the log to
// the next one.
void AccountDatabase::checkpoint()
{
    const int result = sqlite3_wal_checkpoint_v2(m_database, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
    if (result != SQLITE_OK)
        logFailure("emptying the write-ahead log", result);
}

void AccountDatabase::close()
{
    sqlite3_close(m_database);
    m_database = nullptr;
}

bool AccountDatabase::fail(AccountProblem problem)
{
    m_problem = problem;
    return false;
}

bool AccountDatabase::fail(const char* action, int code)
{
    logFailure(action, code);
    return fail(problemFor(code, sqlite3_system_errno(m_database)));
}

} // namespace accounts
