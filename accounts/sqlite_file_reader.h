// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

struct sqlite3_file;

namespace accounts {

// A database file read through SQLite's own file layer rather than a
// descriptor of our own.
//
// On POSIX, closing any descriptor of a file drops every lock the process
// holds on it: a plain read of the file while another connection in this
// process is committing (a server's second worker) would take that
// connection's locks away under it, and let another program play back the
// journal of the commit still being made, or write at once. SQLite's file
// layer keeps such a descriptor open until its connections in the process let
// go of their locks.
class SqliteFileReader
{
public:
    // Opened for reading alone; isOpen() tells whether that worked.
    explicit SqliteFileReader(const QString& path);
    ~SqliteFileReader();
    SqliteFileReader(const SqliteFileReader&) = delete;
    SqliteFileReader& operator=(const SqliteFileReader&) = delete;

    bool isOpen() const { return m_open; }
    // -1 when it cannot be told.
    qint64 size() const;
    // `bytes` bytes from `at`; false when the file has fewer there, or the
    // read fails.
    bool readAt(qint64 at, char* into, qint64 bytes) const;

private:
    sqlite3_file* m_file = nullptr; // as large as the file layer asks
    const char* m_name = nullptr;   // kept by the open file until it closes
    bool m_open = false;
};

} // namespace accounts
