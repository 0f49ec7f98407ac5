// SPDX-License-Identifier: MIT

#include "accounts/leftover_log.h"

#include "accounts/sqlite_file_reader.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace accounts {

namespace LeftoverLog {

namespace {

// The layouts below are SQLite's documented file formats; the limits and
// rules are those of its pager as it plays a journal back (readJournalHdr,
// pager_playback, pager_playback_one_page, pager_truncate in pager.c) and
// recovers a write-ahead log (walIndexRecover, walDecodeFrame in wal.c).
constexpr char journalMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
constexpr qint64 journalHeaderBytes = 28;
constexpr quint32 everyRecordThatFollows = 0xffffffff;
constexpr quint32 leastPageSize = 512;
constexpr quint32 mostPageSize = 65536;
constexpr quint32 leastSectorSize = 32;
constexpr quint32 mostSectorSize = 65536;
// The sector SQLite assumes until it has read the first header: 512 bytes on
// a file that may be overwritten safely, which every VFS reports by default.
// A journal shorter than that is not played at all.
constexpr qint64 assumedSectorSize = 512;
// The page size SQLite falls back on when the file's header has none.
constexpr quint32 defaultPageSize = 4096;
// A record for the page that holds the lock bytes ends playback.
constexpr qint64 lockBytesAt = 0x40000000;

constexpr qint64 databaseHeaderBytes = 100;
constexpr qsizetype changeCounterAt = 24;
constexpr qsizetype applicationIdAt = 68;
// What committing `PRAGMA application_id` changes in page 1 (tried on
// SQLite 3.40): the id, the change counter, the counter the header is valid
// for, and the SQLite version that wrote it last.
struct ByteRange
{
    qsizetype from;
    qsizetype to;
};
constexpr ByteRange idGivingChanges[] = {{24, 28}, {68, 72}, {92, 100}};

constexpr quint32 walMagic = 0x377f0682;
constexpr quint32 walVersion = 3007000;
constexpr qint64 walHeaderBytes = 32;
constexpr qint64 walFrameHeaderBytes = 24;

quint32 read32(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

bool readAt(QFile& file, qint64 at, char* into, qint64 bytes)
{
    return file.seek(at) && file.read(into, bytes) == bytes;
}

bool isPowerOfTwoWithin(quint32 value, quint32 least, quint32 most)
{
    return value >= least && value <= most && (value & (value - 1)) == 0;
}

// The page size the file's header gives, as SQLite reads it before it plays
// anything back; 0 when it gives none that SQLite accepts.
quint32 headerPageSize(const QByteArray& header)
{
    if (header.size() < databaseHeaderBytes)
        return 0;
    quint32 size = qFromBigEndian<quint16>(header.constData() + 16);
    if (size == 1)
        size = 65536;
    return isPowerOfTwoWithin(size, leastPageSize, mostPageSize) ? size : 0;
}

quint32 journalChecksum(quint32 nonce, const QByteArray& page)
{
    quint32 sum = nonce;
    for (qsizetype i = page.size() - 200; i > 0; i -= 200)
        sum += quint8(page[i]);
    return sum;
}

enum class PageOne {
    Own,      // this file's id, and its change counter or one less
    IdGiving, // as the file was just before it was given its id
    Foreign,
};

// A journal's copy of page 1 against the file's page 1 as it is now.
PageOne judgePageOne(const QByteArray& journalPage, const QByteArray& filePage)
{
    const quint32 journalCounter = read32(journalPage.constData() + changeCounterAt);
    const quint32 fileCounter = read32(filePage.constData() + changeCounterAt);
    const quint32 journalId = read32(journalPage.constData() + applicationIdAt);
    const quint32 fileId = read32(filePage.constData() + applicationIdAt);
    if (journalId != 0) {
        const bool own = journalId == fileId &&
                         (fileCounter == journalCounter || fileCounter == journalCounter + 1);
        return own ? PageOne::Own : PageOne::Foreign;
    }
    // A file gets its id in a commit of its own, which changes only these
    // bytes of page 1: its journal can be told from any other file's.
    if (fileId == 0 || fileCounter != journalCounter + 1)
        return PageOne::Foreign;
    qsizetype at = 0;
    for (const ByteRange& changed : idGivingChanges) {
        if (std::memcmp(journalPage.constData() + at, filePage.constData() + at,
                        size_t(changed.from - at)) != 0)
            return PageOne::Foreign;
        at = changed.to;
    }
    return std::memcmp(journalPage.constData() + at, filePage.constData() + at,
                       size_t(journalPage.size() - at)) == 0
               ? PageOne::IdGiving
               : PageOne::Foreign;
}

// What SQLite's playback of a hot journal would do to the file, read record
// by record the way SQLite reads it, with one page in memory at a time.
struct Playback
{
    bool played = false;  // a first header SQLite accepts
    bool changes = false; // a byte of the file, or its length, would change
    quint32 pageSize = 0;
    quint32 originalPages = 0;
    int segments = 0;
    int pageOneRecords = 0;
    bool foreignPageOne = false;
    bool idGivingPageOne = false;
    bool otherPages = false; // a played record of a page other than page 1
};

Playback play(QFile& journal, const SqliteFileReader& database, const QByteArray& header)
{
    Playback playback;
    const qint64 journalSize = journal.size();
    const qint64 fileSize = database.size();
    qint64 sector = assumedSectorSize;
    qint64 offset = 0;
    QByteArray page;
    QByteArray onFile;
    QByteArray filePageOne;
    quint32 lockPage = 0;
    for (;;) {
        const qint64 headerAt = offset == 0 ? 0 : ((offset - 1) / sector + 1) * sector;
        char fields[journalHeaderBytes];
        if (headerAt + sector > journalSize ||
            !readAt(journal, headerAt, fields, journalHeaderBytes) ||
            std::memcmp(fields, journalMagic, sizeof journalMagic) != 0)
            return playback;
        quint32 records = read32(fields + 8);
        const quint32 nonce = read32(fields + 12);
        if (!playback.played) {
            const quint32 sectorSize = read32(fields + 20);
            quint32 pageSize = read32(fields + 24);
            // SQLite before 3.5.8 wrote no page size: the pager's is used.
            if (pageSize == 0)
                pageSize = headerPageSize(header) != 0 ? headerPageSize(header) : defaultPageSize;
            // Sizes out of range mean a header that was never synced:
            // SQLite stops there, before it writes anything.
            if (!isPowerOfTwoWithin(pageSize, leastPageSize, mostPageSize) ||
                !isPowerOfTwoWithin(sectorSize, leastSectorSize, mostSectorSize))
                return playback;
            playback.played = true;
            playback.pageSize = pageSize;
            playback.originalPages = read32(fields + 16);
            sector = sectorSize;
            lockPage = quint32(lockBytesAt / pageSize + 1);
            page.resize(pageSize);
            onFile.resize(pageSize);
            if (pageSize == headerPageSize(header)) {
                filePageOne.resize(pageSize);
                if (!database.readAt(0, filePageOne.data(), pageSize))
                    filePageOne.clear();
            }
            // The file is cut to the length it had, or grown to it by a page
            // of zeros at the end.
            const qint64 length = qint64(playback.originalPages) * pageSize;
            playback.changes = fileSize > length || fileSize + pageSize <= length;
        }
        ++playback.segments;
        offset = headerAt + sector;
        const qint64 recordBytes = qint64(playback.pageSize) + 8;
        if (records == everyRecordThatFollows)
            records = quint32((journalSize - sector) / recordBytes);
        for (quint32 i = 0; i < records; ++i, offset += recordBytes) {
            char number[4];
            char checksum[4];
            if (!readAt(journal, offset, number, 4) ||
                !readAt(journal, offset + 4, page.data(), playback.pageSize))
                return playback;
            const quint32 pageNumber = read32(number);
            if (pageNumber == 0 || pageNumber == lockPage)
                return playback;
            // Records past the length the file had are skipped unchecked.
            if (pageNumber > playback.originalPages)
                continue;
            if (!readAt(journal, offset + 4 + playback.pageSize, checksum, 4) ||
                journalChecksum(nonce, page) != read32(checksum))
                return playback;
            const qint64 at = qint64(pageNumber - 1) * playback.pageSize;
            if (!playback.changes)
                playback.changes =
                    !database.readAt(at, onFile.data(), playback.pageSize) || onFile != page;
            if (pageNumber != 1) {
                playback.otherPages = true;
                continue;
            }
            // Every copy of page 1 is played, the last one last.
            ++playback.pageOneRecords;
            const PageOne judged =
                filePageOne.isEmpty() ? PageOne::Foreign : judgePageOne(page, filePageOne);
            playback.foreignPageOne = playback.foreignPageOne || judged == PageOne::Foreign;
            playback.idGivingPageOne = playback.idGivingPageOne || judged == PageOne::IdGiving;
        }
    }
}

// A journal that ends by naming a super-journal belongs to a transaction over
// several files. If that super-journal is gone, the transaction was
// committed, and SQLite deletes the journal without playing any of it
// (readSuperJournal and the access check in pager_playback). The name's
// checksum is summed over chars, as SQLite sums it.
bool namesGoneSuperJournal(QFile& journal)
{
    const qint64 size = journal.size();
    char tail[16];
    if (size < 16 || !readAt(journal, size - 16, tail, 16) ||
        std::memcmp(tail + 8, journalMagic, sizeof journalMagic) != 0)
        return false;
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    const quint32 length = read32(tail);
    if (!vfs || length == 0 || length > quint32(vfs->mxPathname) || length > size - 16)
        return false;
    QByteArray name(qsizetype(length), '\0');
    if (!readAt(journal, size - 16 - length, name.data(), length))
        return false;
    quint32 checksum = read32(tail + 4);
    for (const char c : std::as_const(name))
        checksum -= quint32(c);
    // A name whose checksum fails is read as none.
    if (checksum != 0 || name.front() == '\0')
        return false;
    int exists = 1;
    return vfs->xAccess(vfs, name.constData(), SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK &&
           exists == 0;
}

// Whether a hot journal is the file's own. The store writes its journals
// with syncing on and in transactions that never spill pages before the
// commit, so a journal of its own has a single segment, and page 1 in it.
bool isOwn(const Playback& playback, qint64 fileSize)
{
    const qint64 length = qint64(playback.originalPages) * playback.pageSize;
    // A length past the file's is not one the file ever had: the store's
    // files never shrink. (With no length at all, every record is skipped,
    // page 1 too.)
    if (playback.segments != 1 || length > fileSize || playback.pageOneRecords == 0 ||
        playback.foreignPageOne)
        return false;
    // Giving the id changes page 1 alone.
    return !playback.idGivingPageOne || (!playback.otherPages && length == fileSize);
}

Verdict checkJournal(const QString& databasePath)
{
    QFile journal(databasePath + QStringLiteral("-journal"));
    if (journal.size() == 0 || !journal.open(QIODevice::ReadOnly))
        return Verdict::None;
    // Through SQLite, never a descriptor of our own: see SqliteFileReader.
    const SqliteFileReader database(databasePath);
    const qint64 fileSize = database.size();
    // SQLite deletes a journal beside an empty file, and one it cannot read
    // stops it from opening the file at all.
    if (!database.isOpen() || fileSize <= 0)
        return Verdict::Harmless;
    if (namesGoneSuperJournal(journal))
        return Verdict::Harmless;
    QByteArray header(qsizetype(std::min<qint64>(fileSize, databaseHeaderBytes)), '\0');
    if (!database.readAt(0, header.data(), header.size()))
        header.clear();

    // Another program may be writing this journal now. SQLite writes a
    // journal's header with its magic and record count zeroed, and fills
    // them in only when it syncs the journal (writeJournalHdr, syncJournal),
    // which it does before it writes the first page of the file: until then
    // the journal reads as one SQLite would not play. After it, the journal
    // is whole up to its record count, and page 1 is in it whenever the
    // commit has begun (pager_incr_changecounter comes before syncJournal),
    // so it reads as this file's own. A writer that spills pages before
    // its commit, which the store never does, can leave a journal without
    // page 1 for a moment; that is refused, and the next request looks again.
    const Playback playback = play(journal, database, header);
    if (!playback.played)
        return Verdict::None;
    if (!playback.changes)
        return Verdict::Harmless;
    if (playback.pageSize != headerPageSize(header))
        return Verdict::Unmatched;
    return isOwn(playback, fileSize) ? Verdict::Matches : Verdict::Unmatched;
}

// The checksum of a write-ahead log, over 32-bit words in the byte order its
// magic names, carried on from frame to frame.
void walChecksum(bool bigEndian, const char* bytes, qint64 size, quint32 sum[2])
{
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        const quint32 first =
            bigEndian ? qFromBigEndian<quint32>(bytes + i) : qFromLittleEndian<quint32>(bytes + i);
        const quint32 second = bigEndian ? qFromBigEndian<quint32>(bytes + i + 4)
                                         : qFromLittleEndian<quint32>(bytes + i + 4);
        sum[0] += first + sum[1];
        sum[1] += second + sum[0];
    }
}

Verdict checkWriteAheadLog(const QString& databasePath)
{
    // Only a log with a committed frame that SQLite accepts changes
    // anything. The game keeps none now, so such a log is an older version's,
    // left by a kill or put back with a backup, and nothing shows which file
    // it was written for. SQLite ignores a log shorter than its header, or
    // with a header or frame that does not check out, from there on.
    QFile log(databasePath + QStringLiteral("-wal"));
    const qint64 size = log.size();
    char header[walHeaderBytes];
    if (size <= walHeaderBytes || !log.open(QIODevice::ReadOnly) ||
        !readAt(log, 0, header, walHeaderBytes))
        return Verdict::None;
    const quint32 magic = read32(header);
    const quint32 pageSize = read32(header + 8);
    if ((magic & 0xfffffffe) != walMagic ||
        !isPowerOfTwoWithin(pageSize, leastPageSize, mostPageSize))
        return Verdict::None;
    const bool bigEndian = magic & 1;
    quint32 sum[2] = {0, 0};
    walChecksum(bigEndian, header, 24, sum);
    // Another version of the log is refused by SQLite before it reads on.
    if (sum[0] != read32(header + 24) || sum[1] != read32(header + 28) ||
        read32(header + 4) != walVersion)
        return Verdict::None;
    QByteArray page(pageSize, Qt::Uninitialized);
    char frame[walFrameHeaderBytes];
    for (qint64 at = walHeaderBytes; at + walFrameHeaderBytes + pageSize <= size;
         at += walFrameHeaderBytes + pageSize) {
        if (!readAt(log, at, frame, walFrameHeaderBytes) ||
            !readAt(log, at + walFrameHeaderBytes, page.data(), pageSize) ||
            std::memcmp(frame + 8, header + 16, 8) != 0 || read32(frame) == 0)
            return Verdict::None;
        walChecksum(bigEndian, frame, 8, sum);
        walChecksum(bigEndian, page.constData(), pageSize, sum);
        if (sum[0] != read32(frame + 16) || sum[1] != read32(frame + 20))
            return Verdict::None;
        if (read32(frame + 4) != 0)
            return Verdict::Unmatched;
    }
    return Verdict::None;
}

} // namespace

Verdict check(const QString& databasePath)
{
    const Verdict log = checkWriteAheadLog(databasePath);
    if (log == Verdict::Unmatched)
        return log;
    return checkJournal(databasePath);
}

} // namespace LeftoverLog

} // namespace accounts
