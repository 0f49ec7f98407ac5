// SPDX-License-Identifier: MIT

#include "accounts/store_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace accounts {

namespace {

// Prepares and guards the folder that holds the database. open() creates missing folders, opens
// the folder without following a link, checks owner and mode on that descriptor, and takes a
// shared or exclusive lock that lasts until close(). The mode found there also sets
// m_othersMayEnter, which checkFiles() uses to decide how strict to be about file modes, so
// outside Windows it belongs after a successful open(). On Windows the owner, mode and link checks
// are compiled out, and a small file carries the lock.
Q_LOGGING_CATEGORY(folderLog, "quillabee.accounts")

#ifndef Q_OS_WIN
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Why a file of the store may not be used: its kind, or a mode that lets
// others in.
AccountProblem problemWith(const struct stat& status, bool othersMayEnterFolder)
{
    if (S_ISLNK(status.st_mode))
        return AccountProblem::Link;
    if (!S_ISREG(status.st_mode))
        return AccountProblem::Other;
    if (othersMayEnterFolder && (status.st_mode & 077) != 0)
        return AccountProblem::NotPrivate;
    return AccountProblem::None;
}
#endif

} // namespace

// Both paths are made absolute once, so a later change of the working directory cannot point the
// store elsewhere.
StoreFolder::StoreFolder(const QString& databasePath)
    : m_databasePath(QFileInfo(databasePath).absoluteFilePath()),
      m_folderPath(QFileInfo(databasePath).absolutePath())
{}

StoreFolder::~StoreFolder()
{
    close();
}

QStringList StoreFolder::companionSuffixes()
{
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

AccountProblem StoreFolder::open(Use use)
{
    if (m_open)
        return AccountProblem::None;
    if (const AccountProblem problem = makeMissingFolders(); problem != AccountProblem::None)
        return problem;
#ifndef Q_OS_WIN
    // The descriptor serves both the checks below and the lock, so the folder that was checked is
    // the one that gets locked, even if its name is given to another folder meanwhile.
    m_folder =
        ::open(encoded(m_folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folder < 0) {
        const int error = errno;
        qCWarning(folderLog, "cannot open the folder of the account store (errno %d)", error);
        // The errno alone does not single out a link, since with these flags it may be ELOOP or
        // ENOTDIR, so the path is looked at once more.
        struct stat status = {};
        if (::lstat(encoded(m_folderPath).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return AccountProblem::Link;
        return problemForSystemError(error);
    }
    struct stat status = {};
    // The folder must belong to this user and give group and others no write permission: 0755
    // passes, 0775 does not.
    if (::fstat(m_folder, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 022) != 0) {
        qCWarning(folderLog, "the folder of the account store is not private to this user");
        close();
        return AccountProblem::NotPrivate;
    }
    // With 0755 others can reach the files inside, so checkFiles() must then insist on private
    // file modes. With 0700 they cannot, and a file with mode 0644 is accepted.
    m_othersMayEnter = (status.st_mode & 011) != 0;
#endif
    if (const AccountProblem problem = takeLock(use); problem != AccountProblem::None) {
        // Gives the folder handle back, so a failed open() leaves nothing held and can be tried
        // again.
        close();
        return problem;
    }
    m_open = true;
    return AccountProblem::None;
}

void StoreFolder::close()
{
#ifdef Q_OS_WIN
    if (m_lockFile)
        CloseHandle(m_lockFile);
    m_lockFile = nullptr;
#else
    // Closing the descriptor also gives up the flock() taken on it.
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
#endif
    m_open = false;
}

AccountProblem StoreFolder::makeMissingFolders() const
{
#ifdef Q_OS_WIN
    if (QDir().mkpath(m_folderPath))
        return AccountProblem::None;
    qCWarning(folderLog, "cannot create the folder for the account store");
    const QFileInfo info(m_folderPath);
    // Something other than a folder in its place is not a question of permission, so it is
    // reported apart.
    return info.exists() && !info.isDir() ? AccountProblem::Other : AccountProblem::NoPermission;
#else
    QStringList missing;
    QString path = m_folderPath;
    struct stat status = {};
    // Climbs until a path exists, putting parents in front so that they are made first. If only
    // /data exists, /data/a/b gives the list /data/a, /data/a/b. An error other than ENOENT also
    // ends the climb and is left for the later calls to report.
    while (::lstat(encoded(path).constData(), &status) != 0 && errno == ENOENT) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        // A root is its own parent, so without this check the loop might not end.
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(encoded(folder).constData(), 0700) != 0) {
            const int error = errno;
            if (error == EEXIST)
                continue; // made by someone else meanwhile: checked, never changed
            qCWarning(folderLog, "cannot create the folder for the account store (errno %d)",
                      error);
            return problemForSystemError(error);
        }
        // A umask can only take bits away; where it took the owner's own, they
        // are put back on this folder of our own.
        const int made =
            ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status = {};
        // st_mode also carries the file type, which the mask 07777 takes off for fchmod(). Under a
        // umask of 0200 the folder starts as 0500 and ends as 0700.
        if (made >= 0 && ::fstat(made, &status) == 0 && (status.st_mode & 0700) != 0700)
            ::fchmod(made, (status.st_mode | 0700) & 07777);
        if (made >= 0)
            ::close(made);
    }
    return AccountProblem::None;
#endif
}

AccountProblem StoreFolder::takeLock(Use use)
{
#ifdef Q_OS_WIN
    // A folder cannot be locked on Windows, so a small file beside the
    // database stands in for it; it holds nothing.
    const QString path = QDir::toNativeSeparators(m_databasePath + QStringLiteral("-lock"));
    m_lockFile =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_lockFile == INVALID_HANDLE_VALUE) {
        // close() tests for null, and INVALID_HANDLE_VALUE is not null, so it must not stay in the
        // member.
        m_lockFile = nullptr;
        const DWORD error = GetLastError();
        qCWarning(folderLog, "cannot open the lock of the account store (error %lu)", error);
        return problemForSystemError(int(error));
    }
    OVERLAPPED start = {};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (use == Use::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    // Locks one byte at offset 0, which Windows allows even past the end of an empty file. Shared
    // holders can overlap, while an exclusive one needs the byte to itself.
    if (!LockFileEx(m_lockFile, flags, 0, 1, 0, &start))
        return AccountProblem::Busy;
    return AccountProblem::None;
#else
    // LOCK_NB makes a conflicting lock come back at once as Busy instead of blocking the thread
    // until the other holder lets go.
    const int operation = (use == Use::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(m_folder, operation) == 0)
        return AccountProblem::None;
    const int error = errno;
    if (error == EWOULDBLOCK)
        return AccountProblem::Busy;
    qCWarning(folderLog, "cannot lock the folder of the account store (errno %d)", error);
    return problemForSystemError(error);
#endif
}

AccountProblem StoreFolder::checkFiles() const
{
#ifndef Q_OS_WIN
    const QString name = QFileInfo(m_databasePath).fileName();
    // The database and its companions are held to the same rules, since SQLite reads and writes
    // them all.
    QStringList names{name};
    for (const QString& suffix : companionSuffixes())
        names.append(name + suffix);
    for (const QString& file : std::as_const(names)) {
        struct stat status = {};
        const QByteArray path = encoded(m_folderPath + QLatin1Char('/') + file);
        // lstat() looks at a link itself rather than at its target, which is what lets
        // problemWith() see one. A file that does not exist is no problem, as a new store has none
        // and the companions come and go.
        if (::lstat(path.constData(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            return problemForSystemError(error);
        }
        if (const AccountProblem problem = problemWith(status, m_othersMayEnter);
            problem != AccountProblem::None) {
            qCWarning(folderLog, "a file of the account store is a link, or not private");
            return problem;
        }
    }
#endif
    return AccountProblem::None;
}

QString StoreFolder::createPrivateFile(const QString& name, AccountProblem& problem) const
{
    // The name is joined to the folder as it stands, so it should be a plain file name. The
    // problem is written only on failure, and the empty result is what tells failure from success.
    const QString path = m_folderPath + QLatin1Char('/') + name;
    return createPrivate(path, problem) ? path : QString();
}

bool StoreFolder::createPrivate(const QString& path, AccountProblem& problem)
{
#ifdef Q_OS_WIN
    QFile file(path);
    // NewOnly makes the open fail when the name is taken, so an existing file is not truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        problem = file.exists() || file.error() != QFileDevice::OpenError
                      ? AccountProblem::Other
                      : AccountProblem::NoPermission;
        return false;
    }
    return true;
#else
    // O_EXCL makes the call fail when the name exists in any form, a link included, so a file
    // returned from here was made by this very call.
    const int file =
        ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        const int error = errno;
        if (error == EEXIST) {
            problem = AccountProblem::Other;
            return false;
        }
        qCWarning(folderLog, "cannot create a private file (errno %d)", error);
        problem = problemForSystemError(error);
        return false;
    }
    // Private from the first moment: a umask can only have taken bits away,
    // and where it took the owner's own, they are put back on this file of
    // our own.
    struct stat status = {};
    // The mode does not limit a descriptor that is already open, so this works whatever the umask
    // took. Under a umask of 0200 the file starts as 0400 and ends as 0600.
    if (::fstat(file, &status) == 0 && (status.st_mode & 0600) != 0600)
        ::fchmod(file, (status.st_mode | 0600) & 07777);
    ::close(file);
    return true;
#endif
}

} // namespace accounts
