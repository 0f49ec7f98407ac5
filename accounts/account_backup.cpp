// SPDX-License-Identifier: MIT

#include "accounts/account_backup.h"

#include "accounts/account_database.h"
#include "accounts/account_messages.h"
#include "accounts/sqlite_statement.h"
#include "accounts/store_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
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

// Copies `from` into `to`, a private file that exists and is empty; false
// when `from` cannot be read or `to` cannot be written.
bool copyInto(const QString& from, const QString& to, bool& unreadable)
{
    QFile source(from);
    QFile target(to);
    // Kept apart from the return value so that restore can tell a source that cannot be read from
    // a copy that cannot be written. The source is opened first, so an unreadable one leaves the
    // target untouched.
    unreadable = !source.open(QIODevice::ReadOnly);
    if (unreadable || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    while (!source.atEnd()) {
        // Reads at most 1 MiB at a time, so memory use does not grow with the file: 2.5 MiB takes
        // three rounds. An empty chunk counts as a failure only when the source reports an error.
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            unreadable = true;
            return false;
        }
        if (target.write(chunk) != chunk.size())
            return false;
    }
    // QFile buffers writes, so a full disk may show up only here.
    return target.flush();
}

// What settle found, each with its own message in restore. Unusable means that SQLite could not
// open or rewrite the copy, and also stands in when there was no whole copy to look at.
enum class Candidate { AccountFile, NotAnAccountFile, NewerVersion, Unusable };

// Settles the copy's own journal or log into it, checks that it holds the
// accounts of a layout this version reads, and makes it a file of its own.
Candidate settle(const QString& path, qint64& accounts)
{
    {
        QFile file(path);
        // The header is 15 characters and the terminating zero byte, 16 in all. An empty or
        // shorter file gives fewer bytes and fails the comparison too.
        if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3", 16))
            return Candidate::NotAnAccountFile;
    }
    sqlite3* database = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, flags, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed all the
        // same; closing null does nothing.
        sqlite3_close(database);
        return Candidate::Unusable;
    }
    // An SQL error and an empty result both give false, so a missing table or column reads as "not
    // found" below.
    const auto value = [database](const char* sql, QByteArray& out) {
        SqliteStatement statement(database, sql);
        const bool found = statement.step() == SQLITE_ROW;
        if (found)
            out = statement.textColumn(0);
        return found;
    };
    QByteArray check;
    QByteArray version;
    QByteArray count;
    Candidate verdict = Candidate::AccountFile;
    // The first read makes SQLite take in a journal or log copied beside the file, so the checks
    // see the settled content. SQLite reports user_version 0 for a database that never set it,
    // which is how another program's file is usually turned away.
    if (!value("PRAGMA quick_check", check) || check != "ok" ||
        !value("PRAGMA user_version", version) || version.toInt() < 1) {
        verdict = Candidate::NotAnAccountFile;
    } else if (version.toInt() > AccountDatabase::schemaVersion()) {
        // With a schema version of 3, a 4 ends here, while 1 and 2 pass and are upgraded when
        // AccountDatabase next opens the store.
        verdict = Candidate::NewerVersion;
    } else if (!value("SELECT count(*) FROM accounts WHERE"
                      " typeof(name || email || email_key || password_hash) = 'text'",
                      count)) {
        verdict = Candidate::NotAnAccountFile;
    } else {
        accounts = count.toLongLong();
        // Leaving write-ahead mode matters because restore moves only the main file into place.
        // The new application id keeps a journal written for another copy from being matched to
        // this one.
        if (AccountDatabase::makeFileOfItsOwn(database) != SQLITE_OK)
            verdict = Candidate::Unusable;
    }
    sqlite3_close(database);
    return verdict;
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
    // Copying neither hashes nor verifies a password, so the limits do not matter here. Opening
    // does all it does for a game: a missing store is created and an older layout upgraded before
    // the copy is made.
    AccountDatabase database(databasePath, PasswordHashLimits::lowest(), 5s);
    qint64 accounts = 0;
    switch (database.copyTo(target, accounts)) {
    case AccountDatabase::Result::Accepted:
        return {true, AccountMessages::backedUp(accounts, native(target))};
    case AccountDatabase::Result::Refused:
        // copyTo removes its own target when copying fails, so a file found here is taken to be
        // one that was there before.
        return {false, QFileInfo::exists(target)
                           ? AccountMessages::backupTargetExists(native(target))
                           : AccountMessages::backupNotWritten(native(target))};
    case AccountDatabase::Result::Unavailable:
        break;
    }
    return {false, AccountMessages::backupFailed(
                       AccountMessages::unavailable(database.problem(), folderOf(databasePath)))};
}

BackupOutcome restore(const QString& databasePath, const QString& source)
{
    using namespace AccountMessages;
    const QString folder = folderOf(databasePath);
    StoreFolder store(databasePath);
    // Exclusive use is taken before any file is checked or copied, so a store in use is refused
    // before anything is written.
    AccountProblem problem = store.open(StoreFolder::Use::Exclusive);
    if (problem == AccountProblem::Busy)
        return {false, restoreWhileInUse(folder)};
    if (problem == AccountProblem::None)
        problem = store.checkFiles();
    if (problem != AccountProblem::None)
        return {false, restoreFailed(unavailable(problem, folder))};

    // Eight hex digits padded with zeros, so 255 becomes `000000ff`. The copy lies beside the
    // store because replace later renames it into place.
    const QString name = QStringLiteral("%1.restore-%2")
                             .arg(QFileInfo(databasePath).fileName())
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QString copy = store.createPrivateFile(name, problem);
    if (copy.isEmpty())
        return {false, restoreFailed(unavailable(problem, folder))};

    // A backup taken by hand may have its journal or log beside it, which
    // belongs to it: it is settled into the copy, never into the store.
    bool unreadable = false;
    bool copied = copyInto(source, copy, unreadable);
    // SQLite finds these by the main file's name plus the suffix, so the copies keep that pattern.
    // The `-shm` file is left out because SQLite rebuilds it from the log.
    for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        // A missing file has size 0 as well, so absent and empty ones are both skipped, as is the
        // rest after a failure.
        if (!copied || QFileInfo(source + suffix).size() == 0)
            continue;
        copied = !store.createPrivateFile(name + suffix, problem).isEmpty() &&
                 copyInto(source + suffix, copy + suffix, unreadable);
    }
    qint64 accounts = 0;
    const Candidate candidate = copied ? settle(copy, accounts) : Candidate::Unusable;
    BackupOutcome outcome;
    // Failed copies are sorted out first, since `candidate` is then only a placeholder. A failure
    // with a readable source came from the writing side and is reported as a full disk.
    if (!copied && unreadable) {
        outcome = {false, restoreUnreadable(native(source))};
    } else if (!copied) {
        outcome = {false, restoreFailed(unavailable(AccountProblem::DiskFull, folder))};
    } else if (candidate == Candidate::NotAnAccountFile) {
        outcome = {false, restoreNotAnAccountFile(native(source))};
    } else if (candidate == Candidate::NewerVersion) {
        outcome = {false, restoreNewerVersion(native(source))};
    } else if (candidate == Candidate::Unusable) {
        outcome = {false, restoreFailed(unavailable(AccountProblem::Other, folder))};
    } else {
        QString aside;
        // The order matters: the new file may take the name only once the old one has a second
        // name or has left.
        if (moveAside(databasePath, aside) && replace(copy, databasePath)) {
            outcome = {true, restored(accounts, native(source),
                                      aside.isEmpty() ? QString() : native(aside))};
        } else {
            moveBack(databasePath, aside);
            outcome = {false, restoreFailed(unavailable(AccountProblem::Other, folder))};
        }
    }
    // After a successful swap the copy already bears the store's name, so there is no main file to
    // remove here. Otherwise this clears away the rejected copy and its companions.
    removeWithCompanions(copy);
    return outcome;
}

} // namespace AccountBackup

} // namespace accounts
