// SPDX-License-Identifier: MIT

#include "accounts/leftover_log.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <cstring>

namespace accounts {

namespace LeftoverLog {

namespace {

// The layouts below are SQLite's documented file formats.
constexpr char journalMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
constexpr qint64 journalHeaderBytes = 28;
constexpr qint64 walHeaderBytes = 32;
constexpr qint64 databaseHeaderBytes = 100;
constexpr qsizetype changeCounterAt = 24;
constexpr qsizetype applicationIdAt = 68;

quint32 read32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

struct JournalPage
{
    quint32 number;
    QByteArray bytes;
};

// What a hot journal holds: the size the file had before the transaction, and
// the pages SQLite would write back, read the way SQLite reads them (segment
// by segment, up to the first record whose checksum fails).
struct Journal
{
    quint32 pageSize = 0;
    quint32 originalPages = 0;
    QList<JournalPage> pages;
};

bool isPowerOfTwo(quint32 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

quint32 checksum(quint32 nonce, const QByteArray& page)
{
    quint32 sum = nonce;
    for (qsizetype i = page.size() - 200; i > 0; i -= 200)
        sum += quint8(page[i]);
    return sum;
}

// False when the journal is not one SQLite would play at all.
bool readJournal(QFile& file, Journal& journal)
{
    const qint64 size = file.size();
    qint64 headerAt = 0;
    quint32 sectorSize = 0;
    for (bool first = true;; first = false) {
        if (!file.seek(headerAt))
            break;
        const QByteArray header = file.read(journalHeaderBytes);
        if (header.size() < journalHeaderBytes ||
            std::memcmp(header.constData(), journalMagic, sizeof journalMagic) != 0) {
            if (first)
                return false;
            break;
        }
        quint32 records = read32(header, 8);
        const quint32 nonce = read32(header, 12);
        if (first) {
            journal.originalPages = read32(header, 16);
            sectorSize = read32(header, 20);
            journal.pageSize = read32(header, 24);
            if (!isPowerOfTwo(sectorSize) || !isPowerOfTwo(journal.pageSize) ||
                journal.pageSize < 512)
                return true; // SQLite refuses it as corrupt; nothing is written
        }
        qint64 at = headerAt + sectorSize;
        const qint64 recordBytes = 8 + qint64(journal.pageSize);
        if (records == 0xffffffff)
            records = quint32((size - at) / recordBytes);
        for (quint32 i = 0; i < records; ++i, at += recordBytes) {
            if (!file.seek(at))
                return true;
            const QByteArray record = file.read(recordBytes);
            if (record.size() < recordBytes)
                return true;
            const quint32 number = read32(record, 0);
            QByteArray page = record.mid(4, journal.pageSize);
            if (number == 0 || checksum(nonce, page) != read32(record, 4 + journal.pageSize))
                return true;
            journal.pages.append({number, std::move(page)});
        }
        headerAt = (at + sectorSize - 1) / sectorSize * sectorSize;
    }
    return true;
}

Verdict checkJournal(const QString& databasePath)
{
    QFile journalFile(databasePath + QStringLiteral("-journal"));
    if (journalFile.size() == 0 || !journalFile.open(QIODevice::ReadOnly))
        return Verdict::None;
    QFile database(databasePath);
    // SQLite deletes a journal beside an empty file, and one it cannot read
    // stops it from opening the file at all.
    if (database.size() == 0 || !database.open(QIODevice::ReadOnly))
        return Verdict::Harmless;
    Journal journal;
    if (!readJournal(journalFile, journal))
        return Verdict::Harmless;

    const QByteArray header = database.read(databaseHeaderBytes);
    if (header.size() < databaseHeaderBytes)
        return Verdict::Unmatched;
    quint32 pageSize = qFromBigEndian<quint16>(header.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize != journal.pageSize)
        return Verdict::Unmatched;

    // Harmless: playback would cut nothing off and write back only the bytes
    // that are there already.
    bool changesNothing = database.size() == qint64(journal.originalPages) * pageSize;
    for (const JournalPage& page : std::as_const(journal.pages)) {
        if (!changesNothing)
            break;
        if (page.number > journal.originalPages)
            continue;
        changesNothing = database.seek(qint64(page.number - 1) * pageSize) &&
                         database.read(pageSize) == page.bytes;
    }
    if (changesNothing)
        return Verdict::Harmless;

    for (const JournalPage& page : std::as_const(journal.pages)) {
        if (page.number != 1)
            continue;
        const quint32 journalCounter = read32(page.bytes, changeCounterAt);
        const quint32 fileCounter = read32(header, changeCounterAt);
        const quint32 journalId = read32(page.bytes, applicationIdAt);
        const quint32 fileId = read32(header, applicationIdAt);
        const bool notYetWritten = fileCounter == journalCounter;
        const bool written = fileCounter == journalCounter + 1;
        // A file from before ids were given gets its id in a transaction of
        // its own kind, so its journal may show none yet.
        const bool sameFile =
            journalId == 0 ? (fileId == 0 && (notYetWritten || written)) || (fileId != 0 && written)
                           : journalId == fileId && (notYetWritten || written);
        return sameFile ? Verdict::Matches : Verdict::Unmatched;
    }
    return Verdict::Unmatched;
}

Verdict checkWriteAheadLog(const QString& databasePath)
{
    // Only a log with frames in it changes anything. The game keeps none
    // now, so such a log is an older version's, left by a kill or put back
    // with a backup, and nothing shows which file it was written for.
    return QFile(databasePath + QStringLiteral("-wal")).size() > walHeaderBytes ? Verdict::Unmatched
                                                                                : Verdict::None;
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
