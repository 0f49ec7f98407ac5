// SPDX-License-Identifier: MIT

#include "accounts/store_folder.h"

#include "accounts/account_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace accounts {

namespace {

#ifndef Q_OS_WIN
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Why a file of the store may not be used: its kind, its owner, a second
// name, or a mode that lets others in.
AccountProblem problemWith(const struct stat& status, bool othersMayEnterFolder)
{
    if (S_ISLNK(status.st_mode))
        return AccountProblem::Link;
    if (!S_ISREG(status.st_mode))
        return AccountProblem::Other;
    if (status.st_uid != ::geteuid())
        return AccountProblem::OtherOwner;
    if (status.st_nlink > 1)
        return AccountProblem::SecondLink;
    if (othersMayEnterFolder && (status.st_mode & 077) != 0)
        return AccountProblem::NotPrivate;
    return AccountProblem::None;
}

// What ssh asks of the folders above ~/.ssh: someone else who may write in
// one of them could put another folder where the store's path leads.
bool isSafeAbove(const struct stat& status)
{
    const bool ownerTrusted = status.st_uid == 0 || status.st_uid == ::geteuid();
    const bool othersMayReplace = (status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0;
    return S_ISDIR(status.st_mode) && ownerTrusted && !othersMayReplace;
}
#endif

// `<database>.new-<8 hex digits>` or `.restore-`, or a companion of one.
// Matched by hand: a regular expression, compiled on the store's worker
// thread, left a process under Wine hanging as it ended.
bool isLeftover(const QString& file, const QString& databaseName)
{
    QStringView rest(file);
    if (!rest.startsWith(databaseName) || !rest.mid(databaseName.size()).startsWith(u'.'))
        return false;
    rest = rest.mid(databaseName.size() + 1);
    if (rest.startsWith(u"new-"))
        rest = rest.mid(4);
    else if (rest.startsWith(u"restore-"))
        rest = rest.mid(8);
    else
        return false;
    if (rest.size() < 8 || !std::all_of(rest.begin(), rest.begin() + 8, [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        }))
        return false;
    rest = rest.mid(8);
    const QStringList suffixes = StoreFolder::companionSuffixes();
    return rest.isEmpty() || suffixes.contains(rest.toString());
}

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
    m_problemPath.clear();
    if (m_open)
        return AccountProblem::None;
    if (const AccountProblem problem = makeMissingFolders(); problem != AccountProblem::None)
        return problem;
#ifndef Q_OS_WIN
    m_folder =
        ::open(encoded(m_folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folder < 0) {
        const int error = errno;
        qCWarning(accountLog, "cannot open the folder of the account store (errno %d)", error);
        struct stat status = {};
        if (::lstat(encoded(m_folderPath).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return AccountProblem::Link;
        return problemForSystemError(error);
    }
    struct stat status = {};
    if (::fstat(m_folder, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 022) != 0) {
        qCWarning(accountLog, "the folder of the account store is not private to this user");
        close();
        return AccountProblem::NotPrivate;
    }
    m_othersMayEnter = (status.st_mode & 011) != 0;
    if (const AccountProblem problem = useRealPath(); problem != AccountProblem::None) {
        close();
        return problem;
    }
#endif
    if (const AccountProblem problem = takeLock(use); problem != AccountProblem::None) {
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
    qCWarning(accountLog, "cannot create the folder for the account store");
    const QFileInfo info(m_folderPath);
    return info.exists() && !info.isDir() ? AccountProblem::Other : AccountProblem::NoPermission;
#else
    QStringList missing;
    QString path = m_folderPath;
    struct stat status = {};
    while (::lstat(encoded(path).constData(), &status) != 0 && errno == ENOENT) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(encoded(folder).constData(), 0700) != 0) {
            const int error = errno;
            if (error == EEXIST)
                continue; // made by someone else meanwhile: checked, never changed
            qCWarning(accountLog, "cannot create the folder for the account store (errno %d)",
                      error);
            return problemForSystemError(error);
        }
        // A umask can only take bits away; where it took the owner's own, they
        // are put back on this folder of our own.
        const int made =
            ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat madeStatus = {};
        if (made >= 0 && ::fstat(made, &madeStatus) == 0 && (madeStatus.st_mode & 0700) != 0700)
            ::fchmod(made, (madeStatus.st_mode | 0700) & 07777);
        if (made >= 0)
            ::close(made);
    }
    return AccountProblem::None;
#endif
}

#ifndef Q_OS_WIN
// SQLite refuses a link anywhere on a path it is told not to follow, so the
// store goes by the path the folder really has. It must lead to the very
// folder that was checked, and nobody else may be able to change where it
// leads afterwards.
AccountProblem StoreFolder::useRealPath()
{
    char* real = ::realpath(encoded(m_folderPath).constData(), nullptr);
    if (!real) {
        const int error = errno;
        qCWarning(accountLog, "cannot find the real path of the account folder (errno %d)", error);
        return problemForSystemError(error);
    }
    const QString realPath = QFile::decodeName(real);
    std::free(real);
    struct stat checked = {};
    struct stat found = {};
    if (::fstat(m_folder, &checked) != 0 || ::stat(encoded(realPath).constData(), &found) != 0 ||
        checked.st_dev != found.st_dev || checked.st_ino != found.st_ino) {
        qCWarning(accountLog, "the account folder changed while it was being checked");
        return AccountProblem::Other;
    }
    m_databasePath = realPath + QLatin1Char('/') + QFileInfo(m_databasePath).fileName();
    m_folderPath = realPath;
    return checkFoldersAbove();
}

AccountProblem StoreFolder::checkFoldersAbove()
{
    for (QString folder = QFileInfo(m_folderPath).path();; folder = QFileInfo(folder).path()) {
        struct stat status = {};
        if (::lstat(encoded(folder).constData(), &status) != 0) {
            const int error = errno;
            qCWarning(accountLog, "cannot look at a folder above the accounts (errno %d)", error);
            return fail(problemForSystemError(error), folder);
        }
        if (!isSafeAbove(status)) {
            qCWarning(accountLog, "a folder above the accounts may be changed by other users");
            return fail(AccountProblem::UnsafeParent, folder);
        }
        if (folder == QFileInfo(folder).path())
            return AccountProblem::None;
    }
}
#endif

AccountProblem StoreFolder::fail(AccountProblem problem, const QString& path)
{
    m_problemPath = path;
    return problem;
}

// Whoever finds no other program using the store tidies up first; a shared
// lock then lets the others in.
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
        m_lockFile = nullptr;
        const DWORD error = GetLastError();
        qCWarning(accountLog, "cannot open the lock of the account store (error %lu)", error);
        return problemForSystemError(int(error));
    }
#endif
    if (lock(Use::Exclusive)) {
        removeLeftovers();
        if (use == Use::Exclusive)
            return AccountProblem::None;
#ifdef Q_OS_WIN
        OVERLAPPED start = {};
        UnlockFileEx(m_lockFile, 0, 1, 0, &start);
#endif
    }
    if (use == Use::Shared && lock(Use::Shared))
        return AccountProblem::None;
#ifndef Q_OS_WIN
    if (const int error = errno; error != EWOULDBLOCK) {
        qCWarning(accountLog, "cannot lock the folder of the account store (errno %d)", error);
        return problemForSystemError(error);
    }
#endif
    return AccountProblem::Busy;
}

// Without waiting; flock turns an exclusive lock into a shared one in place.
bool StoreFolder::lock(Use use)
{
#ifdef Q_OS_WIN
    OVERLAPPED start = {};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (use == Use::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(m_lockFile, flags, 0, 1, 0, &start);
#else
    return ::flock(m_folder, (use == Use::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

QString StoreFolder::temporaryName(const QString& databaseName, const QString& kind)
{
    return QStringLiteral("%1.%2-%3")
        .arg(databaseName, kind)
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// A kill while a new file was being made, or a backup copied in, leaves that
// file half-written under its temporary name. The backup itself is still
// where it was, and a new file holds no account yet.
void StoreFolder::removeLeftovers() const
{
    const QString name = QFileInfo(m_databasePath).fileName();
    int removed = 0;
#ifdef Q_OS_WIN
    // Windows' own listing: Qt's would look into shortcuts through COM, and
    // a process that started COM that way hung as it ended under Wine.
    const QString pattern =
        QDir::toNativeSeparators(m_folderPath + QLatin1Char('/') +
                                 QFileInfo(m_databasePath).fileName() + QStringLiteral(".*"));
    WIN32_FIND_DATAW entry = {};
    HANDLE search = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.utf16()), &entry);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &entry)) {
        const QString file = QString::fromWCharArray(entry.cFileName);
        const QString path = QDir::toNativeSeparators(m_folderPath + QLatin1Char('/') + file);
        // Only files, and never through a link.
        if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            isLeftover(file, name) && DeleteFileW(reinterpret_cast<const wchar_t*>(path.utf16())))
            ++removed;
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
#else
    const int listed = ::dup(m_folder);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QString file = QFile::decodeName(entry->d_name);
        struct stat status = {};
        // Only files of the user's own, and never through a link.
        if (isLeftover(file, name) &&
            ::fstatat(m_folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            ::unlinkat(m_folder, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(folder);
#endif
    if (removed > 0)
        qCInfo(accountLog, "removed %d files that stopped programs left half-made", removed);
}

AccountProblem StoreFolder::checkFiles()
{
    m_problemPath.clear();
#ifndef Q_OS_WIN
    const QString name = QFileInfo(m_databasePath).fileName();
    QStringList names{name};
    for (const QString& suffix : companionSuffixes())
        names.append(name + suffix);
    for (const QString& file : std::as_const(names)) {
        struct stat status = {};
        if (::fstatat(m_folder, encoded(file).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT)
                continue;
            return problemForSystemError(error);
        }
        if (const AccountProblem problem = problemWith(status, m_othersMayEnter);
            problem != AccountProblem::None) {
            qCWarning(accountLog, "a file of the account store is a link, another user's, or not "
                                  "private");
            m_problemPath = m_folderPath + QLatin1Char('/') + file;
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        problem = file.exists() || file.error() != QFileDevice::OpenError
                      ? AccountProblem::Other
                      : AccountProblem::NoPermission;
        return false;
    }
    return true;
#else
    const int file =
        ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        const int error = errno;
        if (error == EEXIST) {
            problem = AccountProblem::Other;
            return false;
        }
        qCWarning(accountLog, "cannot create a private file (errno %d)", error);
        problem = problemForSystemError(error);
        return false;
    }
    // Private from the first moment: a umask can only have taken bits away,
    // and where it took the owner's own, they are put back on this file of
    // our own.
    struct stat status = {};
    if (::fstat(file, &status) == 0 && (status.st_mode & 0600) != 0600)
        ::fchmod(file, (status.st_mode | 0600) & 07777);
    ::close(file);
    return true;
#endif
}

} // namespace accounts
