// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_problem.h"

#include <QString>
#include <QStringList>

namespace accounts {

// The folder that holds the account file, and the lock that says a program
// is using it.
//
// Where POSIX modes exist, the folder must be the user's own and writable by
// no one else, and every folder above it owned by the user or by root and
// writable by no one else unless sticky (as ssh asks of the folders above
// ~/.ssh), so nobody else can put another folder in its place. The file and
// its companions must be the user's own, with no second name, and in a folder
// that others may enter, readable by no one else. A symbolic link in place of
// the folder or of any of those files is refused, since it could send the
// store's writes, or SQLite's reads, anywhere; links in the folders above are
// fine (a linked /home is common), and the store reaches its file through the
// path the folder really has, with no link on the way. Nothing the store did
// not create is ever chmod-ed: what is wrong is reported, with the fix, and
// left as it is. On Windows the user's AppData folder keeps other users out
// through its ACL, and these checks have nothing to look at.
//
// Every program that uses the store holds a shared lock on the folder for as
// long as it does; putting a backup back takes it exclusively, so it never
// swaps the file under a running game. Whoever finds the lock free removes
// what killed programs left behind: half-made new files and half-copied
// restores, which never hold the only copy of anything.
class StoreFolder
{
public:
    enum class Use { Shared, Exclusive };

    explicit StoreFolder(const QString& databasePath);
    ~StoreFolder();
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    // Makes the folder and any missing parent (owner-only, whatever the
    // umask), checks it and the folders above it and takes the lock without
    // waiting. None when the folder can be used; Busy when another program
    // holds the lock against this use. Opening again after success does
    // nothing.
    AccountProblem open(Use use);
    void close();

    // Checks the file and its companions that exist; None when all are fine.
    AccountProblem checkFiles();

    // A new, empty file in the folder that only the user may read and write,
    // never replacing or following anything: its path, or empty with
    // `problem` set.
    QString createPrivateFile(const QString& name, AccountProblem& problem) const;
    // The same anywhere: false with `problem` set (Other when it exists).
    static bool createPrivate(const QString& path, AccountProblem& problem);

    // The files SQLite may keep beside a database file, as suffixes of its
    // name: the rollback journal, the write-ahead log and its index.
    static QStringList companionSuffixes();

    // The file's path through the folder as it really is, once open: no
    // link lies on the way, so it may be opened without following any.
    QString databasePath() const { return m_databasePath; }
    // The file or folder the last problem was found with, for the message;
    // empty when it is the store's folder itself.
    QString problemPath() const { return m_problemPath; }

    // The name a file that is being made for the store starts under, before
    // it takes the file's place: `<file>.<kind>-<8 hex digits>`.
    static QString temporaryName(const QString& databaseName, const QString& kind);

private:
    AccountProblem makeMissingFolders() const;
#ifndef Q_OS_WIN
    AccountProblem useRealPath();
    AccountProblem checkFoldersAbove();
#endif
    AccountProblem takeLock(Use use);
    bool lock(Use use);
    void removeLeftovers() const;
    AccountProblem fail(AccountProblem problem, const QString& path);

    QString m_databasePath;
    QString m_folderPath;
    QString m_problemPath;
    bool m_open = false;
#ifdef Q_OS_WIN
    void* m_lockFile = nullptr;
#else
    int m_folder = -1;
    bool m_othersMayEnter = true;
#endif
};

} // namespace accounts
