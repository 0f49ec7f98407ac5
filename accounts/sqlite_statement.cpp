// SPDX-License-Identifier: MIT

#include "accounts/sqlite_statement.h"

#include <sqlite3.h>

namespace accounts {

// Wraps one prepared statement and remembers its first error, after which bind() and step() no
// longer reach SQLite and step() returns the stored code. The order of use is prepare, bind, step,
// and then column reads while the last step gave SQLITE_ROW.
SqliteStatement::SqliteStatement(sqlite3* database, const char* sql)
{
    const int result = sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr);
    if (result != SQLITE_OK)
        m_failure = result;
}

SqliteStatement::~SqliteStatement()
{
    // Finalizing null does nothing, so a failed prepare needs no check here.
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, const QByteArray& text)
{
    if (m_failure != SQLITE_OK)
        return;
    // SQLITE_TRANSIENT: SQLite takes its own copy, so the QByteArray may go.
    m_failure =
        sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, qint64 value)
{
    if (m_failure != SQLITE_OK)
        return;
    m_failure = sqlite3_bind_int64(m_statement, index, value);
}

int SqliteStatement::step()
{
    if (m_failure != SQLITE_OK)
        return m_failure;
    const int result = sqlite3_step(m_statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        m_failure = result;
    return result;
}

QByteArray SqliteStatement::textColumn(int index) const
{
    // The text is fetched before its length because this call may convert the value, and the byte
    // count must describe the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return QByteArray(text, sqlite3_column_bytes(m_statement, index));
}

qint64 SqliteStatement::integerColumn(int index) const
{
    return sqlite3_column_int64(m_statement, index);
}

} // namespace accounts
