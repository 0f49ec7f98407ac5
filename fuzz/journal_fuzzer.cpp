// SPDX-License-Identifier: MIT

// Drives the leftover-journal check with journals made around real ones, and
// holds it to SQLite's own playback: the check never crashes, never asks for
// more memory at once than a page and what holds it, and a journal it calls
// harmless, or one SQLite would not play, leaves the file exactly as it was
// when SQLite opens and reads a copy of it.
//
// Input: one flags byte, then, unless the journal is given whole, edits of
// four bytes each (a 24-bit offset into the journal and the byte to put
// there).
//   bit 0     the records' checksums made right again after the edits
//   bits 1-2  the file beside it: 0 the store as it is, 1 its page 1 written
//             (the next change counter), 2 another store, 3 the store with
//             three more pages
//   bit 3     the journal of giving an older file its id, in place of one of
//             an update
//   bit 4     another store's journal after it, as a second segment
//   bit 5     the rest of the input is the journal itself
//   bit 6     three bytes after the flags give the length the journal is cut
//             to (modulo its length plus one)
//   bit 7     a write-ahead log in place of the journal, made around one with
//             a commit of two frames (bits 3 and 4 then do nothing)
#include "accounts/leftover_log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sanitizer/allocator_interface.h>

using namespace accounts;

namespace {

// The most the check may ask for at once: the largest page SQLite has, and
// the few bytes a QByteArray keeps in front of it.
constexpr size_t mostBytesAtOnce = 65536 + 64;

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void onMalloc(const volatile void*, size_t size)
{
    if (watching.load(std::memory_order_relaxed) && size > largest.load(std::memory_order_relaxed))
        largest.store(size, std::memory_order_relaxed);
}

void onFree(const volatile void*) {}

void fail(const char* broken)
{
    std::fprintf(stderr, "journal_fuzzer: %s\n", broken);
    std::abort();
}

void run(sqlite3* database, const char* sql)
{
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(database));
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file");
}

// SQLite's files keep their numbers big-endian.
quint32 get32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// A store-shaped file of a few pages, made the same way every time.
void makeStore(const QString& path, const char* name, int id)
{
    QFile::remove(path);
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK)
        fail("cannot make a store");
    run(database, "PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;"
                  " CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                  " email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
                  " password_hash TEXT NOT NULL) STRICT; PRAGMA user_version = 3");
    const QByteArray insert = QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1"
                                         " FROM n WHERE i < 24) INSERT INTO accounts"
                                         " (name, email, email_key, password_hash) SELECT '") +
                              name +
                              "' || i, 'a' || i || '@example.org', 'a' || i || '@example.org',"
                              " printf('%.200c', 'h') FROM n";
    run(database, insert.constData());
    run(database, QByteArray("PRAGMA application_id = " + QByteArray::number(id)).constData());
    sqlite3_close(database);
}

// The journal a kill in the middle of `sql` leaves, without syncing.
QByteArray killedDuring(const QString& path, const char* sql)
{
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &database);
    run(database, "PRAGMA synchronous = OFF; BEGIN IMMEDIATE");
    run(database, sql);
    const QByteArray journal = bytesOf(path + QStringLiteral("-journal"));
    run(database, "ROLLBACK");
    sqlite3_close(database);
    return journal;
}

// The log an older version killed before its checkpoint leaves: one commit
// of two frames, made on a copy so that the store stays as it was.
QByteArray committedLog(const QString& store)
{
    const QString copy = store + QStringLiteral(".wal-copy");
    QFile::remove(copy);
    QFile::copy(store, copy);
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(copy).constData(), &database);
    run(database, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; BEGIN;"
                  " PRAGMA user_version = 3; UPDATE accounts SET name = 'Changed' WHERE id = 1;"
                  " COMMIT");
    const QByteArray log = bytesOf(copy + QStringLiteral("-wal"));
    sqlite3_close(database);
    return log;
}

struct Fixture
{
    QTemporaryDir folder{(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                    : QDir::tempPath()) +
                         QStringLiteral("/quillabee-journal-fuzzer-XXXXXX")};
    QByteArray files[4];
    QByteArray updateJournal;
    QByteArray idGivingJournal;
    QByteArray otherJournal;
    QByteArray log;
    QString checked;
    QString played;

    Fixture()
    {
        const QString store = folder.filePath(QStringLiteral("store.sqlite3"));
        const QString other = folder.filePath(QStringLiteral("other.sqlite3"));
        makeStore(store, "Ada", 0);
        idGivingJournal = killedDuring(store, "PRAGMA application_id = 7340033");
        makeStore(store, "Ada", 7340033);
        makeStore(other, "Eve", 1048583);
        const char* update = "PRAGMA user_version = 3; UPDATE accounts SET name = 'Changed'";
        updateJournal = killedDuring(store, update);
        otherJournal = killedDuring(other, update);
        files[0] = bytesOf(store);
        log = committedLog(store);
        files[1] = files[0];
        put32(files[1], 24, get32(files[0], 24) + 1);
        put32(files[1], 92, get32(files[0], 92) + 1);
        files[2] = bytesOf(other);
        files[3] = files[0] + QByteArray(3 * 4096, '\0');
        if (updateJournal.isEmpty() || idGivingJournal.isEmpty() || otherJournal.isEmpty() ||
            log.isEmpty())
            fail("no journal to start from");
        checked = folder.filePath(QStringLiteral("checked.sqlite3"));
        played = folder.filePath(QStringLiteral("played.sqlite3"));
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Gives every record of the first segment the checksum SQLite expects.
void fixChecksums(QByteArray& journal)
{
    if (journal.size() < 28)
        return;
    const quint32 sector = get32(journal, 20);
    const quint32 pageSize = get32(journal, 24);
    if (sector < 32 || sector > 65536 || pageSize < 512 || pageSize > 65536)
        return;
    const quint32 nonce = get32(journal, 12);
    quint32 records = get32(journal, 8);
    qsizetype at = sector;
    for (quint32 i = 0; i < records && at + pageSize + 8 <= journal.size();
         ++i, at += pageSize + 8) {
        quint32 sum = nonce;
        for (qsizetype j = qsizetype(pageSize) - 200; j > 0; j -= 200)
            sum += quint8(journal[at + 4 + j]);
        put32(journal, at + 4 + pageSize, sum);
    }
}

void removeAll(const QString& path)
{
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const uint8_t flags = data[0];
    size_t at = 1;
    QByteArray journal;
    if (flags & 0x20) {
        journal = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
        at = size;
    } else if (flags & 0x80) {
        journal = f.log;
    } else {
        journal = flags & 0x08 ? f.idGivingJournal : f.updateJournal;
    }
    if ((flags & 0x40) && at + 3 <= size) {
        const qsizetype length =
            qsizetype(data[at]) << 16 | qsizetype(data[at + 1]) << 8 | qsizetype(data[at + 2]);
        journal.truncate(length % (journal.size() + 1));
        at += 3;
    }
    if ((flags & 0x10) && !(flags & 0x80)) {
        const qsizetype sector = 512;
        journal += QByteArray((sector - journal.size() % sector) % sector, '\0') + f.otherJournal;
    }
    for (; at + 4 <= size && !journal.isEmpty(); at += 4) {
        const qsizetype offset =
            qsizetype(data[at]) << 16 | qsizetype(data[at + 1]) << 8 | qsizetype(data[at + 2]);
        journal[offset % journal.size()] = char(data[at + 3]);
    }
    if ((flags & 0x01) && !(flags & 0x80))
        fixChecksums(journal);
    const QString suffix = flags & 0x80 ? QStringLiteral("-wal") : QStringLiteral("-journal");
    const QByteArray& file = f.files[(flags >> 1) & 3];

    removeAll(f.checked);
    write(f.checked, file);
    write(f.checked + suffix, journal);
    largest = 0;
    watching = true;
    const LeftoverLog::Verdict verdict = LeftoverLog::check(f.checked);
    watching = false;
    if (largest > mostBytesAtOnce)
        fail("asked for more memory at once than a page");
    if (bytesOf(f.checked) != file || bytesOf(f.checked + suffix) != journal)
        fail("the check changed what it looked at");
    if (verdict != LeftoverLog::Verdict::None && verdict != LeftoverLog::Verdict::Harmless)
        return 0;

    // SQLite's own playback, on a copy: it must leave every byte as it was.
    removeAll(f.played);
    write(f.played, file);
    write(f.played + suffix, journal);
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(f.played).constData(), &database, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_exec(database, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close(database);
    // A file grown far past its end is sparse: its length tells, unread.
    if (QFileInfo(f.played).size() != file.size() || bytesOf(f.played) != file)
        fail(verdict == LeftoverLog::Verdict::None
                 ? "a journal or log called one SQLite would not play changed the file"
                 : "a journal called harmless changed the file");
    return 0;
}
