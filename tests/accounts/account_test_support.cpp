// SPDX-License-Identifier: MIT

#include "tests/accounts/account_test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <sqlite3.h>

using namespace accounts;

namespace AccountTestSupport {

// Turns the account service's asynchronous requests into blocking calls, and reads or edits the
// SQLite file through separate connections. A sign-in or registration passes its request to
// waitForAnswer, which runs a local event loop until the reply or the timeout ends it. The
// receiver lives only for that call, so a late answer finds nobody to call. Inspection uses
// short-lived read-only connections, while RawConnection writes to the file without going through
// the store. Failures to open or query come back as empty results or false.
std::optional<AccountAnswer> waitForAnswer(const Request& request, int timeoutMs)
{
    QObject receiver;
    QEventLoop loop;
    std::optional<AccountAnswer> answer;
    request(&receiver, [&](const AccountAnswer& given) {
        answer = given;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A reply given during the request has already called quit(), which does nothing to a loop
    // that is not running yet; entering it then would wait out the whole timeout.
    if (!answer)
        loop.exec();
    return answer;
}

AccountAnswer signIn(AccountService& service, const QString& email, const QString& password)
{
    const auto answer = waitForAnswer([&](const QObject* receiver, AccountService::Reply reply) {
        service.signIn(email, password, receiver, std::move(reply));
    });
    // A timeout reads as a refusal, and its odd message shows up in a failed comparison.
    return answer.value_or(AccountAnswer{false, QStringLiteral("(no answer)")});
}

AccountAnswer registerAccount(AccountService& service, const QString& name, const QString& email,
                              const QString& password)
{
    const auto answer = waitForAnswer([&](const QObject* receiver, AccountService::Reply reply) {
        service.registerAccount(name, email, password, receiver, std::move(reply));
    });
    return answer.value_or(AccountAnswer{false, QStringLiteral("(no answer)")});
}

namespace {

// A read-only connection that closes itself.
class ReadOnlyDatabase
{
public:
    explicit ReadOnlyDatabase(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it must be closed
            // too. The null left behind makes rows() return nothing and the destructor's close a
            // no-op.
            sqlite3_close(m_database);
            m_database = nullptr;
        }
    }
    ~ReadOnlyDatabase() { sqlite3_close(m_database); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Each row as its columns' bytes.
    QList<QList<QByteArray>> rows(const char* sql) const
    {
        QList<QList<QByteArray>> result;
        sqlite3_stmt* statement = nullptr;
        if (!m_database ||
            sqlite3_prepare_v2(m_database, sql, -1, &statement, nullptr) != SQLITE_OK)
            return result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QList<QByteArray> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // Asking for the text may convert the value, as with the integer id, so the byte
                // count is asked for afterwards, when it belongs to that text.
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.append(QByteArray(text, sqlite3_column_bytes(statement, column)));
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* m_database = nullptr;
};

} // namespace

QList<StoredAccount> storedAccounts(const QString& databasePath)
{
    QList<StoredAccount> accounts;
    const ReadOnlyDatabase database(databasePath);
    const auto rows =
        database.rows("SELECT id, name, email, email_key, password_hash FROM accounts ORDER BY id");
    for (const auto& row : rows)
        accounts.append({row[0].toLongLong(), row[1], row[2], row[3], row[4]});
    return accounts;
}

// Gives "ok" for a sound file, a line per problem for a damaged one, and an empty string when the
// file cannot be opened or queried.
QString integrityCheck(const QString& databasePath)
{
    const ReadOnlyDatabase database(databasePath);
    QStringList lines;
    for (const auto& row : database.rows("PRAGMA integrity_check"))
        lines.append(QString::fromUtf8(row.value(0)));
    return lines.join(u'\n');
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Unlike the read-only connection, this creates the database file when there is none.
RawConnection::RawConnection(const QString& databasePath)
{
    sqlite3_open(QFile::encodeName(databasePath).constData(), &m_database);
}

RawConnection::~RawConnection()
{
    sqlite3_close(m_database);
}

// Several statements separated by semicolons run in turn up to the first failure; any rows they
// give are dropped.
bool RawConnection::execute(const QString& sql)
{
    return sqlite3_exec(m_database, sql.toUtf8().constData(), nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

QByteArray RawConnection::value(const QString& sql)
{
    QByteArray result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database, sql.toUtf8().constData(), -1, &statement, nullptr) !=
        SQLITE_OK)
        return result;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        result = QByteArray(text, sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return result;
}

// The hash is stored as given, so a test can reuse another account's hash and its password. False
// when the statement cannot be prepared or the row is refused.
bool RawConnection::insertAccount(const StoredAccount& account)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database,
                           "INSERT INTO accounts (id, name, email, email_key, password_hash)"
                           " VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(statement, 1, account.id);
    int index = 2;
    for (const QByteArray* text :
         {&account.name, &account.email, &account.emailKey, &account.passwordHash}) {
        sqlite3_bind_text(statement, index++, text->constData(), int(text->size()),
                          SQLITE_TRANSIENT);
    }
    const bool inserted = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return inserted;
}

QStringList storeFiles(const QString& folder)
{
    // entryList sorts by name, and the restore test picks files by their position in this list.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString& name) { return name.endsWith(QStringLiteral("-lock")); });
    return names;
}

} // namespace AccountTestSupport
