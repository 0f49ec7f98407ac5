// SPDX-License-Identifier: MIT

#include "accounts/sqlite_file_reader.h"

#include <QFile>

#include <sqlite3.h>

#include <climits>
#include <cstring>

namespace accounts {

namespace {

// char* before SQLite 3.41, const char* since.
using FileName = decltype(sqlite3_create_filename(nullptr, nullptr, nullptr, 0, nullptr));

} // namespace

SqliteFileReader::SqliteFileReader(const QString& path)
{
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return;
    // The file layer reads options from after the name, as sqlite3_open
    // passes it; this gives it none.
    const FileName name =
        sqlite3_create_filename(QFile::encodeName(path).constData(), "", "", 0, nullptr);
    if (!name)
        return;
    // SQLite's allocator aligns it for the file layer's own structure.
    m_file = static_cast<sqlite3_file*>(sqlite3_malloc64(sqlite3_uint64(vfs->szOsFile)));
    if (!m_file) {
        sqlite3_free_filename(name);
        return;
    }
    std::memset(static_cast<void*>(m_file), 0, size_t(vfs->szOsFile));
    int opened = 0;
    m_open = vfs->xOpen(vfs, name, m_file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &opened) ==
             SQLITE_OK;
    if (!m_open) {
        if (m_file->pMethods)
            m_file->pMethods->xClose(m_file);
        sqlite3_free(m_file);
        m_file = nullptr;
        sqlite3_free_filename(name);
        return;
    }
    // The open file keeps a pointer to its name.
    m_name = name;
}

SqliteFileReader::~SqliteFileReader()
{
    if (m_file && m_file->pMethods)
        m_file->pMethods->xClose(m_file);
    sqlite3_free(m_file);
    sqlite3_free_filename(const_cast<FileName>(m_name));
}

qint64 SqliteFileReader::size() const
{
    sqlite3_int64 size = 0;
    if (!m_open || m_file->pMethods->xFileSize(m_file, &size) != SQLITE_OK)
        return -1;
    return qint64(size);
}

bool SqliteFileReader::readAt(qint64 at, char* into, qint64 bytes) const
{
    return m_open && bytes >= 0 && bytes <= INT_MAX &&
           m_file->pMethods->xRead(m_file, into, int(bytes), sqlite3_int64(at)) == SQLITE_OK;
}

} // namespace accounts
