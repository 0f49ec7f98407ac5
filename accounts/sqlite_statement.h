// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

struct sqlite3;
struct sqlite3_stmt;

namespace accounts {

// One prepared SQLite statement with bound parameters. Every call after a
// failure keeps returning that failure's code, so callers check once, at
// step().
class SqliteStatement
{
public:
    SqliteStatement(sqlite3* database, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, const QByteArray& text);
    void bind(int index, qint64 value);

    // SQLITE_ROW, SQLITE_DONE, or an extended error code.
    int step();

    QByteArray textColumn(int index) const;
    qint64 integerColumn(int index) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_failure = 0;
};

} // namespace accounts
