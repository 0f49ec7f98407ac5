// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"

#include "accounts/account_database.h"
#include "accounts/account_log.h"
#include "accounts/account_messages.h"
#include "accounts/password_hasher.h"
#include "accounts/sqlite_statement.h"
#include "accounts/store_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace accounts {

namespace AccountBackup {

namespace {

// The result is used only in messages. A relative path such as `b.db` is resolved against the
// current directory, so the user sees the full place.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString folderOf(const QString& databasePath)
{
    return QDir::toNativeSeparators(QFileInfo(databasePath).absolutePath());
}

enum class Candidate { AccountFile, Unreadable, NotAnAccountFile, NewerVersion, DamagedHashes };

// What a restore found in its source.
struct Inspection
{
    Candidate verdict = Candidate::NotAnAccountFile;
    qint64 accounts = 0;
    QStringList damagedRows; // "account 3", "set-aside account 1"
};

constexpr qsizetype sqliteHeaderBytes = 100;

// The header of a database SQLite would read, checked before SQLite or
// anything else reads the file: a file of another kind, or a device or pipe
// that would never end, is refused before a byte is written anywhere.
Candidate checkHeader(const QString& path)
{
    QByteArray header(sqliteHeaderBytes, '\0');
#ifdef Q_OS_WIN
    if (!QFileInfo(path).isFile())
        return QFileInfo::exists(path) ? Candidate::NotAnAccountFile : Candidate::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Candidate::Unreadable;
    header = file.read(sqliteHeaderBytes);
#else
    // Without waiting for a writer that a pipe may never get.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return Candidate::Unreadable;
    struct stat status = {};
    const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t read = regular ? ::pread(file, header.data(), size_t(header.size()), 0) : 0;
    ::close(file);
    if (!regular)
        return Candidate::NotAnAccountFile;
    if (read < 0)
        return Candidate::Unreadable;
    header.truncate(read);
#endif
    if (header.size() < sqliteHeaderBytes || !header.startsWith(QByteArray("SQLite format 3", 16)))
        return Candidate::NotAnAccountFile;
    const auto byte = [&header](int at) {
        return quint8(header[at]);
    };
    const quint32 pageSize =
        (quint32(byte(16)) << 8 | byte(17)) == 1 ? 65536 : quint32(byte(16)) << 8 | byte(17);
    const bool pageSizeValid =
        pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    const bool formatKnown = byte(18) >= 1 && byte(18) <= 2 && byte(19) >= 1 && byte(19) <= 2 &&
                             byte(21) == 64 && byte(22) == 32 && byte(23) == 32;
    return pageSizeValid && formatKnown ? Candidate::AccountFile : Candidate::NotAnAccountFile;
}

// The file alone, as it stands: read-only and immutable, so SQLite neither
// plays nor even looks at a journal or log beside it.
sqlite3* openAsItStands(const QString& path)
{
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() +
                           "?mode=ro&immutable=1";
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(uri.constData(), &database,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    return database;
}

bool firstValue(sqlite3* database, const char* sql, QByteArray& value)
{
    SqliteStatement statement(database, sql);
    const bool found = statement.step() == SQLITE_ROW;
    value = found ? statement.textColumn(0) : QByteArray();
    return found;
}

// Whether the file holds the accounts of a layout this version reads,
// exactly as the store makes it, every page sound and every stored hash one
// that a sign-in could be checked against.
Inspection inspect(sqlite3* database)
{
    Inspection inspection;
    QByteArray check;
    QByteArray version;
    if (!firstValue(database, "PRAGMA integrity_check", check) || check != "ok" ||
        !firstValue(database, "PRAGMA user_version", version))
        return inspection;
    if (version.toInt() > AccountDatabase::schemaVersion()) {
        inspection.verdict = Candidate::NewerVersion;
        return inspection;
    }
    if (!AccountDatabase::hasLayout(database, version.toInt()))
        return inspection;
    const std::pair<const char*, QString> tables[] = {
        {"SELECT id, password_hash FROM accounts ORDER BY id", QStringLiteral("account %1")},
        {"SELECT id, password_hash FROM displaced_accounts ORDER BY id",
         QStringLiteral("set-aside account %1")},
    };
    for (const auto& [sql, row] : tables) {
        if (version.toInt() < 2 && row.startsWith(QStringLiteral("set-aside")))
            continue;
        SqliteStatement select(database, sql);
        int result = SQLITE_OK;
        while ((result = select.step()) == SQLITE_ROW) {
            if (!PasswordHasher::isWellFormed(select.textColumn(1)))
                inspection.damagedRows.append(row.arg(select.integerColumn(0)));
            else if (row.startsWith(QStringLiteral("account")))
                ++inspection.accounts;
        }
        if (result != SQLITE_DONE)
            return inspection;
    }
    inspection.verdict =
        inspection.damagedRows.isEmpty() ? Candidate::AccountFile : Candidate::DamagedHashes;
    return inspection;
}

Inspection inspectAsItStands(const QString& path)
{
    if (const Candidate header = checkHeader(path); header != Candidate::AccountFile)
        return {header, 0, {}};
    sqlite3* database = openAsItStands(path);
    if (!database)
        return {Candidate::Unreadable, 0, {}};
    Inspection inspection = inspect(database);
    sqlite3_close(database);
    return inspection;
}

// Writes the accounts in `source` compactly into `copy`, an empty private
// file in the store's folder, and makes it a file of its own there.
bool writeCopy(const QString& source, const QString& copy)
{
    sqlite3* from = openAsItStands(source);
    if (!from)
        return false;
    int result = SQLITE_OK;
    {
        SqliteStatement vacuum(from, "VACUUM INTO ?1");
        vacuum.bind(1, QFile::encodeName(copy));
        result = vacuum.step();
    }
    sqlite3_close(from);
    if (result != SQLITE_DONE)
        return false;
    sqlite3* to = nullptr;
    result = sqlite3_open_v2(QFile::encodeName(copy).constData(), &to,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (result == SQLITE_OK)
        result = AccountDatabase::dropResetLinks(to);
    if (result == SQLITE_OK)
        result = AccountDatabase::makeFileOfItsOwn(to);
    sqlite3_close(to);
    return result == SQLITE_OK;
}

bool hasLogBeside(const QString& path)
{
    return QFileInfo(path + QStringLiteral("-journal")).size() > 0 ||
           QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

void removeWithCompanions(const QString& path)
{
    QFile::remove(path);
    for (const QString& suffix : StoreFolder::companionSuffixes())
        QFile::remove(path + suffix);
}

// The old file keeps its name until the new one takes it, where the file
// system allows a second name; the exclusive lock keeps games out meanwhile
// where it does not.
bool keepAside(const QString& path, const QString& aside)
{
#ifdef Q_OS_WIN
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of link()
    // below.
    if (CreateHardLinkW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(aside).utf16()),
                        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                        nullptr))
        return true;
#else
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        return true;
#endif
    return QFile::rename(path, aside);
}

// Unlike QFile::rename, this overwrites an existing target, which is there whenever keepAside made
// a second name. Both paths lie in the store's folder, so the rename stays within one file system.
bool replace(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Moves the file and everything SQLite keeps beside it aside together, under
// one new name, so that they still belong together there.
bool moveAside(const QString& databasePath, QString& aside)
{
    aside.clear();
    // Success with an empty `aside` means that there was no store to keep; restore then reports no
    // old file.
    if (!QFileInfo::exists(databasePath))
        return true;
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = databasePath + QStringLiteral(".before-restore-") + stamp;
    // A second restore within the same second gets the ending `-2`, the next `-3`, so an earlier
    // file set aside is not overwritten.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = databasePath + QStringLiteral(".before-restore-%1-%2").arg(stamp).arg(n);
    // These must be gone before the new file takes the name, or SQLite could apply the old store's
    // journal or log to it.
    for (const QString& suffix : StoreFolder::companionSuffixes()) {
        if (QFileInfo::exists(databasePath + suffix) &&
            !QFile::rename(databasePath + suffix, name + suffix))
            return false;
    }
    if (!keepAside(databasePath, name))
        return false;
    aside = name;
    return true;
}

void moveBack(const QString& databasePath, const QString& aside)
{
    if (aside.isEmpty())
        return;
    // A free name means that keepAside had to rename the file, so it is renamed back.
    if (!QFileInfo::exists(databasePath))
        QFile::rename(aside, databasePath);
    else
        QFile::remove(aside); // the second name of a file still in place
    for (const QString& suffix : StoreFolder::companionSuffixes()) {
        if (QFileInfo::exists(aside + suffix))
            QFile::rename(aside + suffix, databasePath + suffix);
    }
}

} // namespace

BackupOutcome backUp(const QString& databasePath, const QString& target)
{
    using namespace std::chrono_literals;
    AccountDatabase database(databasePath, PasswordHashLimits::lowest(), 5s);
    qint64 accounts = 0;
    switch (database.copyTo(target, accounts)) {
    case AccountResult::Accepted:
        return {true, AccountMessages::backedUp(accounts, native(target))};
    case AccountResult::Refused:
    case AccountResult::RefusedAsLookalike:
        return {false, QFileInfo::exists(target)
                           ? AccountMessages::backupTargetExists(native(target))
                           : AccountMessages::backupNotWritten(native(target))};
    case AccountResult::Unavailable:
        break;
    }
    return {false, AccountMessages::backupFailed(AccountMessages::unavailable(
                       database.problem(), folderOf(databasePath), database.problemPath()))};
}

// Everything about the source is settled before the store is touched, and
// again on the copy before it takes the store's place: the copy is what
// SQLite wrote from the checked file, and nothing beside the source can
// change it.
BackupOutcome restore(const QString& databasePath, const QString& source)
{
    using namespace AccountMessages;
    const QString folder = folderOf(databasePath);
    const Inspection found = inspectAsItStands(source);
    switch (found.verdict) {
    case Candidate::AccountFile:
        break;
    case Candidate::Unreadable:
        return {false, restoreUnreadable(native(source))};
    case Candidate::NotAnAccountFile:
        return {false, restoreNotAnAccountFile(native(source))};
    case Candidate::NewerVersion:
        return {false, restoreNewerVersion(native(source))};
    case Candidate::DamagedHashes:
        return {false, restoreDamagedHashes(native(source), found.damagedRows)};
    }

    StoreFolder store(databasePath);
    AccountProblem problem = store.open(StoreFolder::Use::Exclusive);
    if (problem == AccountProblem::Busy)
        return {false, restoreWhileInUse(folder)};
    if (problem == AccountProblem::None)
        problem = store.checkFiles();
    if (problem != AccountProblem::None)
        return {false, restoreFailed(unavailable(problem, folder, store.problemPath()))};

    const QString copy = store.createPrivateFile(
        StoreFolder::temporaryName(QFileInfo(databasePath).fileName(), QStringLiteral("restore")),
        problem);
    if (copy.isEmpty())
        return {false, restoreFailed(unavailable(problem, folder))};
    BackupOutcome outcome;
    if (!writeCopy(source, copy)) {
        outcome = {false, restoreFailed(unavailable(AccountProblem::DiskFull, folder))};
    } else if (const Inspection copied = inspectAsItStands(copy);
               copied.verdict != Candidate::AccountFile || copied.accounts != found.accounts) {
        qCWarning(accountLog, "the copy of a backup differs from the backup");
        outcome = {false, restoreFailed(unavailable(AccountProblem::Other, folder))};
    } else {
        QString aside;
        if (moveAside(store.databasePath(), aside) && replace(copy, store.databasePath())) {
            outcome = {true,
                       restored(found.accounts, native(source),
                                aside.isEmpty() ? QString() : native(aside), hasLogBeside(source))};
        } else {
            moveBack(store.databasePath(), aside);
            outcome = {false, restoreFailed(unavailable(AccountProblem::Other, folder))};
        }
    }
    removeWithCompanions(copy);
    return outcome;
}

// Put back into a store of its own, in a private folder that goes again
// after: that is where every check of a restore is made.
BackupOutcome readAll(const QString& source, QList<AccountDatabase::KeptAccount>& accounts,
                      QList<AccountDatabase::SetAsideAccount>& setAside)
{
    const QTemporaryDir folder;
    if (!folder.isValid())
        return {false, AccountMessages::restoreFailed(folder.errorString())};
    const QString databasePath = folder.filePath(QStringLiteral("accounts.sqlite3"));
    const BackupOutcome restored = restore(databasePath, source);
    if (!restored.succeeded)
        return restored;
    // Only read: no hash is made or checked, so the cheapest limits spare
    // the stand-in hash that a store makes as it starts.
    AccountDatabase database(databasePath, PasswordHashLimits::lowest(), std::chrono::seconds(5));
    if (database.readAll(accounts, setAside) != AccountResult::Accepted) {
        return {false, AccountMessages::restoreFailed(AccountMessages::unavailable(
                           database.problem(), folderOf(databasePath), database.problemPath()))};
    }
    return {true, QString()};
}

} // namespace AccountBackup

} // namespace accounts
