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
// no one else, and in a folder that others may enter the file and its
// companions must be files that no one else may read or change; a symbolic
// link in place of the folder or of any of those files is refused, since it
// could send the store's writes, or SQLite's reads, anywhere. Nothing the store did
// not create is ever chmod-ed: what is wrong is reported, with the fix, and
// left as it is. On Windows the user's AppData folder keeps other users out
// through its ACL, and these checks have nothing to look at.
//
// Every program that uses the store holds a shared lock on the folder for as
// long as it does; putting a backup back takes it exclusively, so it never
// swaps the file under a running game.
class StoreFolder
{
public:
    enum class Use { Shared, Exclusive };

    explicit StoreFolder(const QString& databasePath);
    ~StoreFolder();
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    // Makes the folder and any missing parent (owner-only, whatever the
    // umask), checks it and takes the lock without waiting. None when the
    // folder can be used; Busy when another program holds the lock against
    // this use. Opening again after success does nothing.
    AccountProblem open(Use use);
    void close();

    // Checks the file and its companions that exist; None when all are fine.
    AccountProblem checkFiles() const;

    // A new, empty file in the folder that only the user may read and write,
    // never replacing or following anything: its path, or empty with
    // `problem` set.
    QString createPrivateFile(const QString& name, AccountProblem& problem) const;
    // The same anywhere: false with `problem` set (Other when it exists).
    static bool createPrivate(const QString& path, AccountProblem& problem);

    // The files SQLite may keep beside a database file, as suffixes of its
    // name: the rollback journal, the write-ahead log and its index.
    static QStringList companionSuffixes();

    QString databasePath() const { return m_databasePath; }
    QString folderPath() const { return m_folderPath; }

private:
    AccountProblem makeMissingFolders() const;
    AccountProblem takeLock(Use use);

    QString m_databasePath;
    QString m_folderPath;
    bool m_open = false;
#ifdef Q_OS_WIN
    void* m_lockFile = nullptr;
#else
    int m_folder = -1;
    bool m_othersMayEnter = true;
#endif
};

} // namespace accounts
