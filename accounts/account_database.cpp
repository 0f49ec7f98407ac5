// SPDX-License-Identifier: MIT

#include "accounts/account_database.h"

#include "accounts/account_log.h"
#include "accounts/leftover_log.h"
#include "accounts/sign_in_check.h"
#include "accounts/sqlite_statement.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

namespace accounts {

namespace {

// 2: e-mail keys in NFC, and a table for accounts that this set aside.
// 3: e-mail keys width- and case-mapped before NFC; set-aside accounts still
//    sign in.
// 4: what each address looks like, so that sign-up finds a lookalike.
// 5: password reset links.
constexpr int currentSchemaVersion = 5;

QByteArray versionStatement()
{
    return "PRAGMA user_version = " + QByteArray::number(currentSchemaVersion);
}

// Logs what went wrong as SQLite's fixed text for the code: never a path,
// an e-mail address, a password or a hash.
void logFailure(const char* action, int code)
{
    qCWarning(accountLog, "%s failed: %s (%d)", action, sqlite3_errstr(code), code);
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

// A new id for a file of its own: what ties a journal to the file it was
// written for. Never 0, which files made before ids were given carry.
QByteArray applicationIdStatement()
{
    const quint32 id = (QRandomGenerator::system()->generate() & 0x7fffffff) | 1;
    return QByteArray("PRAGMA application_id = ") + QByteArray::number(id);
}

// Layouts 1 to 3, which upgrades to 4 start from.
const char* const accountsTableBeforeLookKeys = "CREATE TABLE accounts ("
                                                " id INTEGER PRIMARY KEY,"
                                                " name TEXT NOT NULL,"
                                                " email TEXT NOT NULL,"
                                                " email_key TEXT NOT NULL UNIQUE,"
                                                " password_hash TEXT NOT NULL"
                                                ") STRICT";

const char* const accountsTable = "CREATE TABLE accounts ("
                                  " id INTEGER PRIMARY KEY,"
                                  " name TEXT NOT NULL,"
                                  " email TEXT NOT NULL,"
                                  " email_key TEXT NOT NULL UNIQUE,"
                                  " password_hash TEXT NOT NULL,"
                                  " look_key TEXT NOT NULL DEFAULT '',"
                                  " capitals_look_key TEXT NOT NULL DEFAULT ''"
                                  ") STRICT";

// Not unique: accounts that looked alike before these keys were kept keep
// signing in. The defaults are for the upgrade, which adds the columns to
// the rows there are and then fills them in; '' matches no address.
const char* const lookKeyColumns[] = {
    "ALTER TABLE accounts ADD COLUMN look_key TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE accounts ADD COLUMN capitals_look_key TEXT NOT NULL DEFAULT ''",
};
const char* const lookKeyIndexes[] = {
    "CREATE INDEX accounts_by_look_key ON accounts (look_key)",
    "CREATE INDEX accounts_by_capitals_look_key ON accounts (capitals_look_key)",
};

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

// At most one link per account, the newest: a new one takes the old one's
// row. Only the token's hash is kept, so the file cannot reset a password.
const char* const passwordResetsTable = "CREATE TABLE password_resets ("
                                        " account_id INTEGER PRIMARY KEY,"
                                        " token_hash TEXT NOT NULL UNIQUE,"
                                        " expires_at INTEGER NOT NULL"
                                        ") STRICT";

} // namespace

AccountDatabase::AccountDatabase(QString path, PasswordHashLimits limits,
                                 std::chrono::milliseconds busyTimeout, StoreFolder::Use folderUse)
    : m_path(std::move(path)), m_busyTimeout(busyTimeout), m_hasher(limits), m_folder(m_path),
      m_folderUse(folderUse)
{}

AccountDatabase::~AccountDatabase()
{
    close();
}

int AccountDatabase::schemaVersion()
{
    return currentSchemaVersion;
}

namespace {

struct SchemaObject
{
    QByteArray type;
    QByteArray name;
    QByteArray sql;
    bool operator==(const SchemaObject&) const = default;
};

QList<SchemaObject> schemaOf(sqlite3* database)
{
    QList<SchemaObject> objects;
    SqliteStatement select(database, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
    int result = SQLITE_OK;
    while ((result = select.step()) == SQLITE_ROW)
        objects.append({select.textColumn(0), select.textColumn(1), select.textColumn(2)});
    if (result != SQLITE_DONE)
        objects.clear();
    return objects;
}

// The layout as this code's own steps leave it: the first layout's table,
// then what each upgrade adds. A new file is made in one step, to the same
// effect.
QList<SchemaObject> layoutOf(int version)
{
    sqlite3* reference = nullptr;
    if (sqlite3_open_v2(":memory:", &reference, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(reference);
        return {};
    }
    QList<const char*> steps{accountsTableBeforeLookKeys};
    if (version >= 2)
        steps.append(displacedTable);
    if (version >= 4) {
        for (const char* step : lookKeyColumns)
            steps.append(step);
        for (const char* step : lookKeyIndexes)
            steps.append(step);
    }
    if (version >= 5)
        steps.append(passwordResetsTable);
    bool made = true;
    for (const char* step : std::as_const(steps))
        made = made && sqlite3_exec(reference, step, nullptr, nullptr, nullptr) == SQLITE_OK;
    const QList<SchemaObject> layout = made ? schemaOf(reference) : QList<SchemaObject>();
    sqlite3_close(reference);
    return layout;
}

} // namespace

bool AccountDatabase::hasLayout(sqlite3* database, int version)
{
    if (version < 1 || version > currentSchemaVersion)
        return false;
    const QList<SchemaObject> expected = layoutOf(version);
    return !expected.isEmpty() && schemaOf(database) == expected;
}

bool AccountDatabase::open()
{
    m_problem = AccountProblem::None;
    startWaiting();
    // Every request looks again: a backup may have been put back by hand
    // beside a journal since the last one.
    if (m_database)
        return checkLogs();
    return openFile();
}

void AccountDatabase::openEarly()
{
    m_deadline = std::chrono::steady_clock::now();
    if (!m_database)
        openFile();
}

bool AccountDatabase::openForWriting()
{
    if (!open())
        return false;
    if (sqlite3_db_readonly(m_database, "main") == 1) {
        qCWarning(accountLog, "the account store may be read but not written");
        close();
        return fail(AccountProblem::NoPermission);
    }
    // Named as a new file in the making, so that a kill before it is removed
    // leaves nothing that the next start does not clear away.
    AccountProblem problem = AccountProblem::None;
    const QString probe = m_folder.createPrivateFile(
        StoreFolder::temporaryName(QFileInfo(m_folder.databasePath()).fileName(),
                                   QStringLiteral("new")),
        problem);
    if (probe.isEmpty()) {
        close();
        return fail(problem);
    }
    QFile::remove(probe);
    return true;
}

bool AccountDatabase::openFile()
{
    if (!usable(m_folder.open(m_folderUse)) || !usable(m_folder.checkFiles()) ||
        !createIfMissing() || !checkLogs() || !emptyFileStandsAlone())
        return false;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
    const int result = sqlite3_open_v2(QFile::encodeName(m_folder.databasePath()).constData(),
                                       &m_database, flags, nullptr);
    if (result != SQLITE_OK) {
        fail("opening the account store", result);
        close();
        return false;
    }
    sqlite3_busy_handler(m_database, &AccountDatabase::waitWhileBusy, this);
    if (!prepareFile() || !prepareSchema()) {
        close();
        return false;
    }
    return true;
}

bool AccountDatabase::usable(AccountProblem problem)
{
    return problem == AccountProblem::None || fail(problem);
}

// A new file is made whole beside the real one and then given its name, which
// only succeeds while no file has it: a kill leaves at most a stray
// `<name>.new-*`, and two programs starting at once use the one that won.
bool AccountDatabase::createIfMissing()
{
    const QString path = m_folder.databasePath();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return true;
    AccountProblem problem = AccountProblem::None;
    const QString temporary = m_folder.createPrivateFile(
        StoreFolder::temporaryName(info.fileName(), QStringLiteral("new")), problem);
    if (temporary.isEmpty())
        return fail(problem);
    bool made = buildNewFile(temporary);
    if (made && !QFile::rename(temporary, path) && !QFileInfo::exists(path)) {
        qCWarning(accountLog, "cannot give the new account store its name");
        made = fail(AccountProblem::Other);
    }
    QFile::remove(temporary);
    return made;
}

bool AccountDatabase::buildNewFile(const QString& path)
{
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
    int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database, flags, nullptr);
    if (result == SQLITE_OK)
        result = execute("PRAGMA synchronous=FULL");
    if (result == SQLITE_OK)
        result = execute("BEGIN IMMEDIATE");
    if (result == SQLITE_OK)
        result = createSchema();
    // Its id from the start: no transaction ever runs on it without one.
    if (result == SQLITE_OK)
        result = execute(applicationIdStatement().constData());
    if (result == SQLITE_OK)
        result = execute("COMMIT");
    if (result != SQLITE_OK)
        fail("creating the account store", result);
    close();
    return result == SQLITE_OK;
}

bool AccountDatabase::checkLogs()
{
    if (LeftoverLog::check(m_folder.databasePath()) != LeftoverLog::Verdict::Unmatched)
        return true;
    qCWarning(accountLog, "the account store has a journal or log beside it that may not be its "
                          "own; both are left as they are");
    return fail(AccountProblem::UnmatchedLog);
}

// SQLite deletes a journal or log that lies beside an empty file, and with it
// the pages it held, and then makes a new database of the file; so an empty
// file is used only when nothing lies beside it. A file that is not a
// database at all SQLite refuses itself, before it writes anything.
bool AccountDatabase::emptyFileStandsAlone()
{
    const QString path = m_folder.databasePath();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != 0)
        return true;
    for (const QString& suffix : StoreFolder::companionSuffixes()) {
        if (suffix != QStringLiteral("-shm") && QFileInfo(path + suffix).size() != 0) {
            qCWarning(accountLog, "the account store is empty beside a journal or log");
            return fail(AccountProblem::Damaged);
        }
    }
    return true;
}

// Reads before it writes: a file that is not a sound SQLite database is
// refused before anything (a change of journal included) could change it.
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
    if (const int version = value.toInt(); version > currentSchemaVersion) {
        qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
        return fail(AccountProblem::NewerVersion);
    }
    // Older versions kept a write-ahead log; this moves its last pages into
    // the file and leaves no log behind.
    if (const int result = firstValue("PRAGMA journal_mode=DELETE", value); result != SQLITE_OK)
        return fail("switching to a rollback journal", result);
    if (value != "delete") {
        qCWarning(accountLog, "the account store cannot use a rollback journal");
        return fail(AccountProblem::Other);
    }
    if (const int result = execute("PRAGMA synchronous=FULL"); result != SQLITE_OK)
        return fail("setting up the account store", result);
    return true;
}

// A file made by an earlier version has no id yet. It gets one in a commit of
// its own, before any other change: the journal a kill leaves then holds page
// 1 alone, as it was but for the bytes giving the id changes, which tells it
// from any other file's journal without an id (LeftoverLog).
bool AccountDatabase::giveFileItsId()
{
    QByteArray value;
    int result = firstValue("PRAGMA application_id", value);
    if (result == SQLITE_OK && value.toInt() != 0)
        return true;
    if (result == SQLITE_OK)
        result = execute("BEGIN IMMEDIATE");
    if (result != SQLITE_OK)
        return fail("locking the account store", result);
    // Another process may have given it one meanwhile.
    result = firstValue("PRAGMA application_id", value);
    if (result == SQLITE_OK && value.toInt() == 0)
        result = execute(applicationIdStatement().constData());
    if (result == SQLITE_OK)
        result = execute("COMMIT");
    if (result != SQLITE_OK) {
        fail("giving the account store its id", result);
        execute("ROLLBACK");
        return false;
    }
    return true;
}

bool AccountDatabase::prepareSchema()
{
    if (!giveFileItsId())
        return false;
    if (const int result = execute("BEGIN IMMEDIATE"); result != SQLITE_OK)
        return fail("locking the account store", result);
    QByteArray value;
    int result = firstValue("PRAGMA user_version", value);
    const int version = value.toInt();
    if (result == SQLITE_OK) {
        if (version == 0) {
            result = createSchema();
        } else if (version < currentSchemaVersion) {
            result = migrate(version);
        } else if (version != currentSchemaVersion) {
            qCWarning(accountLog, "the account store has an unknown layout (version %d)", version);
            fail(version > currentSchemaVersion ? AccountProblem::NewerVersion
                                                : AccountProblem::Damaged);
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
    return true;
}

// Tables before indexes, the order VACUUM INTO (a backup) writes them in.
int AccountDatabase::createSchema()
{
    int result = execute(accountsTable);
    if (result == SQLITE_OK)
        result = execute(displacedTable);
    if (result == SQLITE_OK)
        result = execute(passwordResetsTable);
    for (const char* index : lookKeyIndexes) {
        if (result == SQLITE_OK)
            result = execute(index);
    }
    if (result == SQLITE_OK)
        result = execute(versionStatement().constData());
    return result;
}

// Runs inside the caller's transaction: the file holds either layout whole.
// Layout 1 matched e-mail addresses on their case-folded form as typed, and 2
// on their NFC form; either could hold two accounts for what is now one
// address. Layout 3 had no look keys, and 4 no reset links.
int AccountDatabase::migrate(int fromVersion)
{
    int result = execute(versionStatement().constData());
    if (result == SQLITE_OK && fromVersion == 1)
        result = execute(displacedTable);
    if (result == SQLITE_OK && fromVersion < 3)
        result = rekeyAccounts();
    if (result == SQLITE_OK && fromVersion < 4)
        result = addLookKeys();
    if (result == SQLITE_OK)
        result = execute(passwordResetsTable);
    return result;
}

// Accounts that look alike already all stay, and sign in as before; only a
// new one is refused.
int AccountDatabase::addLookKeys()
{
    int result = SQLITE_OK;
    for (const char* column : lookKeyColumns) {
        if (result == SQLITE_OK)
            result = execute(column);
    }
    struct Row
    {
        qint64 id;
        LookKeys keys;
    };
    QList<Row> rows;
    if (result == SQLITE_OK) {
        SqliteStatement select(m_database, "SELECT id, email FROM accounts");
        while ((result = select.step()) == SQLITE_ROW) {
            const QString email = QString::fromUtf8(select.textColumn(1));
            rows.append({select.integerColumn(0), AccountInput::lookKeys(email)});
        }
        result = result == SQLITE_DONE ? SQLITE_OK : result;
    }
    for (const Row& row : std::as_const(rows)) {
        if (result != SQLITE_OK)
            break;
        SqliteStatement update(m_database, "UPDATE accounts SET look_key = ?2,"
                                           " capitals_look_key = ?3 WHERE id = ?1");
        update.bind(1, row.id);
        update.bind(2, row.keys.small);
        update.bind(3, row.keys.capitals);
        const int stepped = update.step();
        result = stepped == SQLITE_DONE ? SQLITE_OK : stepped;
    }
    for (const char* index : lookKeyIndexes) {
        if (result == SQLITE_OK)
            result = execute(index);
    }
    return result;
}

// Gives every account the key of today's mapping. The older account keeps an
// address that two rows now share; the younger moves whole to
// displaced_accounts, under the same key, and still signs in with its own
// password.
int AccountDatabase::rekeyAccounts()
{
    struct Row
    {
        qint64 id;
        QByteArray newKey;
    };
    const auto keysOf = [this](const char* sql, QList<Row>& rows) {
        SqliteStatement select(m_database, sql);
        int result = SQLITE_OK;
        while ((result = select.step()) == SQLITE_ROW) {
            const QString email = QString::fromUtf8(select.textColumn(1));
            rows.append({select.integerColumn(0), AccountInput::emailKey(email).toUtf8()});
        }
        return result == SQLITE_DONE ? SQLITE_OK : result;
    };
    QList<Row> rows;
    QList<Row> displaced;
    int result = keysOf("SELECT id, email FROM accounts ORDER BY id", rows);
    if (result == SQLITE_OK)
        result = keysOf("SELECT id, email FROM displaced_accounts ORDER BY id", displaced);
    if (result != SQLITE_OK)
        return result;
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
                             " SELECT id, name, email, ?3, password_hash, ?2,"
                             " 'same e-mail address as the kept account once mapped"
                             " (width, case, NFC)'"
                             " FROM accounts WHERE id = ?1");
        move.bind(1, row.id);
        move.bind(2, *owner);
        move.bind(3, row.newKey);
        if ((result = move.step()) != SQLITE_DONE)
            return result;
        SqliteStatement remove(m_database, "DELETE FROM accounts WHERE id = ?1");
        remove.bind(1, row.id);
        if ((result = remove.step()) != SQLITE_DONE)
            return result;
        qCWarning(accountLog,
                  "account %lld set aside in displaced_accounts: its e-mail address is that of "
                  "the older account %lld; it still signs in with its own password",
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
    for (const Row& row : std::as_const(displaced)) {
        SqliteStatement update(m_database,
                               "UPDATE displaced_accounts SET email_key = ?2 WHERE id = ?1");
        update.bind(1, row.id);
        update.bind(2, row.newKey);
        if ((result = update.step()) != SQLITE_DONE)
            return result;
    }
    return SQLITE_OK;
}

AccountResult AccountDatabase::registerAccount(const Registration& registration)
{
    if (!open())
        return AccountResult::Unavailable;
    // An address that is taken, or one like it, costs no hash: a flood of
    // sign-ups for one cannot keep the hashing busy. One made meanwhile is
    // still found by the insert below.
    startWaiting();
    int taken = SQLITE_OK;
    bool takenByLookalike = false;
    {
        SqliteStatement look(m_database, "SELECT email_key = ?1 FROM accounts WHERE"
                                         " email_key = ?1 OR look_key = ?2 OR"
                                         " capitals_look_key = ?3 ORDER BY 1 DESC LIMIT 1");
        look.bind(1, registration.emailKey);
        look.bind(2, registration.lookKeys.small);
        look.bind(3, registration.lookKeys.capitals);
        taken = look.step();
        if (taken == SQLITE_ROW)
            takenByLookalike = look.integerColumn(0) == 0;
    }
    if (taken == SQLITE_ROW)
        return takenByLookalike ? AccountResult::RefusedAsLookalike : AccountResult::Refused;
    if (taken != SQLITE_DONE) {
        fail("looking for a taken address", taken);
        return AccountResult::Unavailable;
    }
    // Hash outside any transaction: it is the slow part, and holding the
    // write lock meanwhile would stall other processes.
    const QByteArray hash = m_hasher.hash(registration.password);
    if (hash.isEmpty()) {
        qCWarning(accountLog, "hashing a password failed");
        fail(AccountProblem::Other);
        return AccountResult::Unavailable;
    }
    // The UNIQUE constraint decides between two sign-ups of one e-mail, even
    // from two processes at once; a check before the insert could not. A
    // lookalike is looked for after the insert, in the same write
    // transaction, so of two made at once by two processes only the first
    // to commit stays.
    startWaiting();
    int result = execute("BEGIN IMMEDIATE");
    if (result != SQLITE_OK) {
        fail("locking the account store", result);
        return AccountResult::Unavailable;
    }
    AccountResult outcome = AccountResult::Accepted;
    {
        SqliteStatement insert(m_database,
                               "INSERT INTO accounts (name, email, email_key, password_hash,"
                               " look_key, capitals_look_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, registration.name);
        insert.bind(2, registration.email);
        insert.bind(3, registration.emailKey);
        insert.bind(4, hash);
        insert.bind(5, registration.lookKeys.small);
        insert.bind(6, registration.lookKeys.capitals);
        result = insert.step();
    }
    if (result == SQLITE_CONSTRAINT_UNIQUE) {
        outcome = AccountResult::Refused;
    } else if (result == SQLITE_DONE) {
        SqliteStatement lookalike(m_database, "SELECT 1 FROM accounts WHERE (look_key = ?1"
                                              " OR capitals_look_key = ?2) AND id != ?3 LIMIT 1");
        lookalike.bind(1, registration.lookKeys.small);
        lookalike.bind(2, registration.lookKeys.capitals);
        lookalike.bind(3, qint64(sqlite3_last_insert_rowid(m_database)));
        result = lookalike.step();
        if (result == SQLITE_ROW) {
            outcome = AccountResult::RefusedAsLookalike;
            result = SQLITE_DONE;
        }
    }
    if (result == SQLITE_DONE && outcome == AccountResult::Accepted)
        result = execute("COMMIT");
    else if (result == SQLITE_DONE || result == SQLITE_CONSTRAINT_UNIQUE)
        result = execute("ROLLBACK");
    if (result == SQLITE_OK)
        return outcome;
    fail("registering an account", result);
    execute("ROLLBACK");
    return AccountResult::Unavailable;
}

int AccountDatabase::lookUp(const QByteArray& emailKey, StoredSignIn& stored,
                            QList<qint64>& setAsideIds)
{
    int result = SQLITE_OK;
    {
        SqliteStatement select(m_database,
                               "SELECT id, password_hash FROM accounts WHERE email_key = ?1");
        select.bind(1, emailKey);
        result = select.step();
        if (result == SQLITE_ROW)
            stored.account = StoredSignIn::Account{select.integerColumn(0), select.textColumn(1)};
    }
    if (result == SQLITE_ROW) {
        SqliteStatement select(m_database, "SELECT id, password_hash FROM displaced_accounts"
                                           " WHERE email_key = ?1 ORDER BY id");
        select.bind(1, emailKey);
        int step = SQLITE_OK;
        while ((step = select.step()) == SQLITE_ROW) {
            setAsideIds.append(select.integerColumn(0));
            stored.setAsideHashes.append(select.textColumn(1));
        }
        if (step != SQLITE_DONE)
            result = step;
    }
    if (result == SQLITE_DONE || result == SQLITE_ROW) {
        const int lookup = result;
        QByteArray mostSetAside;
        result = firstValue("SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n"
                            " FROM displaced_accounts GROUP BY email_key)",
                            mostSetAside);
        stored.mostSetAside = mostSetAside.toInt();
        result = result == SQLITE_OK ? lookup : result;
    }
    return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
}

AccountResult AccountDatabase::signIn(const Credentials& credentials)
{
    if (!open())
        return AccountResult::Unavailable;
    StoredSignIn stored;
    QList<qint64> setAsideIds;
    if (const int result = lookUp(credentials.emailKey, stored, setAsideIds); result != SQLITE_OK) {
        fail("looking up an account", result);
        return AccountResult::Unavailable;
    }
    const SignInCheck::Verdict verdict = SignInCheck(m_hasher).judge(stored, credentials);
    if (!verdict.accepted)
        return AccountResult::Refused;
    if (verdict.rehashAccount)
        replaceHash(stored.account->id, stored.account->hash, credentials.password);
    return AccountResult::Accepted;
}

AccountResult AccountDatabase::judge(const Credentials& credentials, SignedInRow& row)
{
    if (!open())
        return AccountResult::Unavailable;
    StoredSignIn stored;
    QList<qint64> setAsideIds;
    if (const int result = lookUp(credentials.emailKey, stored, setAsideIds); result != SQLITE_OK) {
        fail("looking up an account", result);
        return AccountResult::Unavailable;
    }
    const SignInCheck::Verdict verdict = SignInCheck(m_hasher).judge(stored, credentials);
    if (!verdict.accepted)
        return AccountResult::Refused;
    row.setAside = verdict.setAside >= 0;
    row.id = row.setAside ? setAsideIds.at(verdict.setAside) : stored.account->id;
    row.hash = row.setAside ? stored.setAsideHashes.at(verdict.setAside) : stored.account->hash;
    return AccountResult::Accepted;
}

AccountResult AccountDatabase::changePassword(const Credentials& credentials,
                                              const SecretBytes& newPassword)
{
    SignedInRow row;
    if (const AccountResult judged = judge(credentials, row); judged != AccountResult::Accepted)
        return judged;
    const QByteArray hash = m_hasher.hash(newPassword);
    if (hash.isEmpty()) {
        qCWarning(accountLog, "hashing a password failed");
        fail(AccountProblem::Other);
        return AccountResult::Unavailable;
    }
    return write("changing a password", [&] {
        // Only while the hash is the one the password was judged against:
        // a change made meanwhile by another program wins, and this one is
        // refused as the old password now would be.
        SqliteStatement update(m_database, row.setAside
                                               ? "UPDATE displaced_accounts SET password_hash = ?1"
                                                 " WHERE id = ?2 AND password_hash = ?3"
                                               : "UPDATE accounts SET password_hash = ?1"
                                                 " WHERE id = ?2 AND password_hash = ?3");
        update.bind(1, hash);
        update.bind(2, row.id);
        update.bind(3, row.hash);
        int result = update.step();
        if (result != SQLITE_DONE)
            return std::pair(AccountResult::Unavailable, result);
        if (sqlite3_changes(m_database) == 0)
            return std::pair(AccountResult::Refused, SQLITE_OK);
        return std::pair(AccountResult::Accepted, row.setAside ? SQLITE_OK : voidResetOf(row.id));
    });
}

AccountResult AccountDatabase::deleteAccount(const Credentials& credentials)
{
    SignedInRow row;
    if (const AccountResult judged = judge(credentials, row); judged != AccountResult::Accepted)
        return judged;
    return write("deleting an account", [&] {
        SqliteStatement remove(m_database, row.setAside ? "DELETE FROM displaced_accounts"
                                                          " WHERE id = ?1 AND password_hash = ?2"
                                                        : "DELETE FROM accounts"
                                                          " WHERE id = ?1 AND password_hash = ?2");
        remove.bind(1, row.id);
        remove.bind(2, row.hash);
        int result = remove.step();
        if (result != SQLITE_DONE)
            return std::pair(AccountResult::Unavailable, result);
        if (sqlite3_changes(m_database) == 0)
            return std::pair(AccountResult::Refused, SQLITE_OK);
        result = row.setAside ? SQLITE_OK : voidResetOf(row.id);
        if (result == SQLITE_OK && !row.setAside)
            result = promoteSetAside(credentials.emailKey, row.id);
        return std::pair(AccountResult::Accepted, result);
    });
}

// An account set aside under the deleted one's address still signs in with
// its own password, as it did beside it; so the oldest takes the place, and
// the others are set aside beside it.
int AccountDatabase::promoteSetAside(const QByteArray& emailKey, qint64 deletedId)
{
    qint64 setAsideId = 0;
    QByteArray email;
    {
        SqliteStatement select(m_database, "SELECT id, email FROM displaced_accounts"
                                           " WHERE email_key = ?1 ORDER BY id LIMIT 1");
        select.bind(1, emailKey);
        const int result = select.step();
        if (result == SQLITE_DONE)
            return SQLITE_OK;
        if (result != SQLITE_ROW)
            return result;
        setAsideId = select.integerColumn(0);
        email = select.textColumn(1);
    }
    const LookKeys keys = AccountInput::lookKeys(QString::fromUtf8(email));
    SqliteStatement insert(m_database,
                           "INSERT INTO accounts (name, email, email_key, password_hash,"
                           " look_key, capitals_look_key) SELECT name, email, email_key,"
                           " password_hash, ?2, ?3 FROM displaced_accounts WHERE id = ?1");
    insert.bind(1, setAsideId);
    insert.bind(2, keys.small);
    insert.bind(3, keys.capitals);
    int result = insert.step();
    if (result != SQLITE_DONE)
        return result;
    const qint64 promotedId = qint64(sqlite3_last_insert_rowid(m_database));
    SqliteStatement remove(m_database, "DELETE FROM displaced_accounts WHERE id = ?1");
    remove.bind(1, setAsideId);
    if ((result = remove.step()) != SQLITE_DONE)
        return result;
    SqliteStatement keep(m_database, "UPDATE displaced_accounts SET kept_account_id = ?1"
                                     " WHERE kept_account_id = ?2");
    keep.bind(1, promotedId);
    keep.bind(2, deletedId);
    result = keep.step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

int AccountDatabase::voidResetOf(qint64 accountId)
{
    SqliteStatement remove(m_database, "DELETE FROM password_resets WHERE account_id = ?1");
    remove.bind(1, accountId);
    const int result = remove.step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

AccountResult AccountDatabase::setPassword(const QByteArray& emailKey,
                                           const SecretBytes& newPassword)
{
    if (!open())
        return AccountResult::Unavailable;
    // Hashed before it is known whether the address has an account: the
    // hash is the slow part, and no lock is held meanwhile.
    const QByteArray hash = m_hasher.hash(newPassword);
    if (hash.isEmpty()) {
        qCWarning(accountLog, "hashing a password failed");
        fail(AccountProblem::Other);
        return AccountResult::Unavailable;
    }
    return write("setting a password", [&] {
        SqliteStatement update(m_database, "UPDATE accounts SET password_hash = ?1"
                                           " WHERE email_key = ?2 RETURNING id");
        update.bind(1, hash);
        update.bind(2, emailKey);
        int result = update.step();
        if (result == SQLITE_DONE)
            return std::pair(AccountResult::Refused, SQLITE_OK);
        if (result != SQLITE_ROW)
            return std::pair(AccountResult::Unavailable, result);
        const qint64 id = update.integerColumn(0);
        result = update.step();
        if (result == SQLITE_DONE)
            result = voidResetOf(id);
        return std::pair(AccountResult::Accepted, result);
    });
}

AccountResult AccountDatabase::deleteAccountsOf(const QByteArray& emailKey, qint64& deleted)
{
    deleted = 0;
    if (!open())
        return AccountResult::Unavailable;
    return write("deleting an address's accounts", [&] {
        struct Removal
        {
            const char* sql;
            bool ofAccounts;
        };
        const Removal removals[] = {
            {"DELETE FROM password_resets WHERE account_id IN"
             " (SELECT id FROM accounts WHERE email_key = ?1)",
             false},
            {"DELETE FROM accounts WHERE email_key = ?1", true},
            {"DELETE FROM displaced_accounts WHERE email_key = ?1", true},
        };
        for (const Removal& removal : removals) {
            SqliteStatement remove(m_database, removal.sql);
            remove.bind(1, emailKey);
            if (const int result = remove.step(); result != SQLITE_DONE)
                return std::pair(AccountResult::Unavailable, result);
            if (removal.ofAccounts)
                deleted += sqlite3_changes(m_database);
        }
        return std::pair(deleted > 0 ? AccountResult::Accepted : AccountResult::Refused, SQLITE_OK);
    });
}

AccountResult AccountDatabase::countAccounts(qint64& accounts)
{
    accounts = 0;
    if (!open())
        return AccountResult::Unavailable;
    startWaiting();
    SqliteStatement count(m_database, "SELECT count(*) FROM accounts");
    if (const int result = count.step(); result != SQLITE_ROW) {
        fail("counting the accounts", result);
        return AccountResult::Unavailable;
    }
    accounts = count.integerColumn(0);
    return AccountResult::Accepted;
}

AccountResult AccountDatabase::startPasswordReset(const QByteArray& emailKey,
                                                  const QByteArray& tokenHash, qint64 expiresAt,
                                                  QByteArray& email, QByteArray& name)
{
    email.clear();
    name.clear();
    if (!open())
        return AccountResult::Unavailable;
    return write("storing a reset link", [&] {
        SqliteStatement insert(m_database,
                               "INSERT INTO password_resets (account_id, token_hash, expires_at)"
                               " SELECT id, ?2, ?3 FROM accounts WHERE email_key = ?1"
                               " ON CONFLICT (account_id) DO UPDATE SET"
                               " token_hash = excluded.token_hash,"
                               " expires_at = excluded.expires_at");
        insert.bind(1, emailKey);
        insert.bind(2, tokenHash);
        insert.bind(3, expiresAt);
        int result = insert.step();
        if (result != SQLITE_DONE)
            return std::pair(AccountResult::Unavailable, result);
        if (sqlite3_changes(m_database) == 0)
            return std::pair(AccountResult::Refused, SQLITE_OK);
        SqliteStatement select(m_database, "SELECT email, name FROM accounts WHERE email_key = ?1");
        select.bind(1, emailKey);
        if ((result = select.step()) != SQLITE_ROW)
            return std::pair(AccountResult::Unavailable, result);
        email = select.textColumn(0);
        name = select.textColumn(1);
        return std::pair(AccountResult::Accepted, SQLITE_OK);
    });
}

AccountResult AccountDatabase::completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                                     const SecretBytes& newPassword)
{
    if (!open())
        return AccountResult::Unavailable;
    // A link that does not count costs no hash: guessing one is free of
    // hashing work, and hopeless at 256 bits.
    qint64 accountId = 0;
    {
        startWaiting();
        SqliteStatement select(m_database, "SELECT account_id FROM password_resets"
                                           " WHERE token_hash = ?1 AND expires_at > ?2");
        select.bind(1, tokenHash);
        select.bind(2, now);
        const int result = select.step();
        if (result == SQLITE_DONE)
            return AccountResult::Refused;
        if (result != SQLITE_ROW) {
            fail("looking up a reset link", result);
            return AccountResult::Unavailable;
        }
        accountId = select.integerColumn(0);
    }
    const QByteArray hash = m_hasher.hash(newPassword);
    if (hash.isEmpty()) {
        qCWarning(accountLog, "hashing a password failed");
        fail(AccountProblem::Other);
        return AccountResult::Unavailable;
    }
    return write("resetting a password", [&] {
        // The link goes in the same commit as the password it set, so it
        // sets one once, even when two programs use it at once.
        SqliteStatement remove(m_database, "DELETE FROM password_resets"
                                           " WHERE token_hash = ?1 AND account_id = ?2"
                                           " AND expires_at > ?3");
        remove.bind(1, tokenHash);
        remove.bind(2, accountId);
        remove.bind(3, now);
        int result = remove.step();
        if (result != SQLITE_DONE)
            return std::pair(AccountResult::Unavailable, result);
        if (sqlite3_changes(m_database) == 0)
            return std::pair(AccountResult::Refused, SQLITE_OK);
        SqliteStatement update(m_database, "UPDATE accounts SET password_hash = ?1 WHERE id = ?2");
        update.bind(1, hash);
        update.bind(2, accountId);
        result = update.step();
        return std::pair(AccountResult::Accepted, result == SQLITE_DONE ? SQLITE_OK : result);
    });
}

AccountResult
AccountDatabase::write(const char* action,
                       const std::function<std::pair<AccountResult, int>()>& statements)
{
    startWaiting();
    if (const int result = execute("BEGIN IMMEDIATE"); result != SQLITE_OK) {
        fail("locking the account store", result);
        return AccountResult::Unavailable;
    }
    auto [outcome, result] = statements();
    if (result == SQLITE_OK && outcome == AccountResult::Accepted)
        result = execute("COMMIT");
    else if (result == SQLITE_OK)
        result = execute("ROLLBACK");
    if (result == SQLITE_OK)
        return outcome;
    fail(action, result);
    execute("ROLLBACK");
    return AccountResult::Unavailable;
}

// Brings an older hash up to the current limits, and to the current form of
// the password. The sign-in has succeeded either way, so a failure here only
// leaves the old hash in place.
void AccountDatabase::replaceHash(qint64 id, const QByteArray& oldHash, const SecretBytes& password)
{
    const QByteArray newHash = m_hasher.hash(password);
    if (newHash.isEmpty())
        return;
    startWaiting();
    SqliteStatement update(m_database, "UPDATE accounts SET password_hash = ?1"
                                       " WHERE id = ?2 AND password_hash = ?3");
    update.bind(1, newHash);
    update.bind(2, id);
    update.bind(3, oldHash);
    if (const int result = update.step(); result != SQLITE_DONE)
        logFailure("updating a password hash", result);
}

AccountResult AccountDatabase::copyTo(const QString& target, qint64& accounts)
{
    accounts = 0;
    if (!open())
        return AccountResult::Unavailable;
    // Made here, private and empty, which VACUUM INTO accepts; a file that
    // exists already is never written over.
    AccountProblem problem = AccountProblem::None;
    if (!StoreFolder::createPrivate(target, problem))
        return AccountResult::Refused;
    const QByteArray targetPath = QFile::encodeName(target);
    int result = SQLITE_OK;
    {
        SqliteStatement copy(m_database, "VACUUM INTO ?1");
        copy.bind(1, targetPath);
        result = copy.step();
    }
    // The copy gets an id of its own, and with it a commit that is synced.
    sqlite3* copy = nullptr;
    if (result == SQLITE_DONE) {
        result = sqlite3_open_v2(targetPath.constData(), &copy,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
    }
    // Counted in the copy: the store may have taken sign-ups between a count
    // of its own and the copy.
    if (result == SQLITE_OK) {
        SqliteStatement count(copy, "SELECT count(*) FROM accounts");
        if ((result = count.step()) == SQLITE_ROW) {
            accounts = count.integerColumn(0);
            result = SQLITE_OK;
        }
    }
    if (result == SQLITE_OK)
        result = dropResetLinks(copy);
    if (result == SQLITE_OK)
        result = makeFileOfItsOwn(copy);
    sqlite3_close(copy);
    if (result == SQLITE_OK)
        return AccountResult::Accepted;
    logFailure("copying the account store", result);
    QFile::remove(target);
    for (const QString& suffix : StoreFolder::companionSuffixes())
        QFile::remove(target + suffix);
    return AccountResult::Refused;
}

AccountResult AccountDatabase::readAll(QList<KeptAccount>& accounts,
                                       QList<SetAsideAccount>& setAside)
{
    accounts.clear();
    setAside.clear();
    if (!open())
        return AccountResult::Unavailable;
    startWaiting();
    int result = execute("BEGIN");
    if (result == SQLITE_OK) {
        SqliteStatement select(m_database, "SELECT name, email, email_key, password_hash, look_key,"
                                           " capitals_look_key FROM accounts ORDER BY id");
        while ((result = select.step()) == SQLITE_ROW) {
            accounts.append({select.textColumn(0),
                             select.textColumn(1),
                             select.textColumn(2),
                             select.textColumn(3),
                             {select.textColumn(4), select.textColumn(5)}});
        }
    }
    if (result == SQLITE_DONE) {
        SqliteStatement select(
            m_database, "SELECT d.name, d.email, d.email_key, d.password_hash,"
                        " coalesce(a.email_key, ''), d.reason FROM displaced_accounts AS d"
                        " LEFT JOIN accounts AS a ON a.id = d.kept_account_id ORDER BY d.id");
        while ((result = select.step()) == SQLITE_ROW) {
            setAside.append({select.textColumn(0), select.textColumn(1), select.textColumn(2),
                             select.textColumn(3), select.textColumn(4), select.textColumn(5)});
        }
    }
    execute("COMMIT");
    if (result == SQLITE_DONE)
        return AccountResult::Accepted;
    fail("reading every account", result);
    return AccountResult::Unavailable;
}

int AccountDatabase::makeFileOfItsOwn(sqlite3* database)
{
    const QByteArray sql =
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; " + applicationIdStatement();
    return sqlite3_exec(database, sql.constData(), nullptr, nullptr, nullptr);
}

int AccountDatabase::dropResetLinks(sqlite3* database)
{
    // A copy without links is left unwritten: another commit would change
    // what the copy's first journal is matched against.
    int found = SQLITE_OK;
    {
        SqliteStatement table(database, "SELECT 1 FROM sqlite_schema WHERE type = 'table'"
                                        " AND name = 'password_resets'");
        found = table.step();
    }
    if (found == SQLITE_ROW) {
        SqliteStatement links(database, "SELECT 1 FROM password_resets LIMIT 1");
        found = links.step();
    }
    if (found == SQLITE_DONE)
        return SQLITE_OK;
    if (found != SQLITE_ROW)
        return found;
    return sqlite3_exec(database, "DELETE FROM password_resets", nullptr, nullptr, nullptr);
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
    // SQLite's own record of the error number is taken after the rollback
    // that followed, which may have cleared it; the file keeps its own.
    int systemError = 0;
    if (m_database)
        sqlite3_file_control(m_database, "main", SQLITE_FCNTL_LAST_ERRNO, &systemError);
    if (systemError == 0)
        systemError = sqlite3_system_errno(m_database);
    return fail(problemFor(code, systemError));
}

// The busy timeout counts from here, for everything the next statements wait
// for together; SQLite's own timeout would start afresh at every statement.
void AccountDatabase::startWaiting()
{
    m_deadline = std::chrono::steady_clock::now() + m_busyTimeout;
}

int AccountDatabase::waitWhileBusy(void* database, int attempt)
{
    using namespace std::chrono;
    // The steps SQLite's own busy timeout waits in.
    constexpr int stepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const auto left = static_cast<AccountDatabase*>(database)->m_deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero())
        return 0;
    const milliseconds step(attempt < int(std::size(stepsMs)) ? stepsMs[attempt] : 100);
    std::this_thread::sleep_for(std::min<steady_clock::duration>(step, left));
    return 1;
}

} // namespace accounts
