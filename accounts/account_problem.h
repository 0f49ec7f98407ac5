// SPDX-License-Identifier: MIT

#pragma once

namespace accounts {

// Why the account file cannot be used right now. Each cause asks the user for
// something different, so each has a message of its own.
enum class AccountProblem {
    None,
    NewerVersion, // a layout this version does not know
    Damaged,      // not a SQLite file, or one that fails its consistency check
    NoPermission, // read-only file or folder, or not this user's
    DiskFull,
    Busy, // another connection holds the lock past the busy timeout
    // A log or journal beside the file that cannot be shown to be the file's
    // own (a backup put back without moving the old log away, say).
    UnmatchedLog,
    // The folder or a file in it is another user's, or others may change or
    // read it.
    NotPrivate,
    Link, // a symbolic link where the folder or one of the files should be
    // A file of the store that another user owns: whatever it holds, the
    // hashes written into it would be that user's to read.
    OtherOwner,
    // A file of the store with a second name (a hard link) elsewhere, so
    // every change would also reach a file the store does not know.
    SecondLink,
    // A folder above the store that someone else could change, and with it
    // which folder the store's path leads to.
    UnsafeParent,
    Other,
};

// What an error of the operating system (errno, or GetLastError() on
// Windows) says about the cause.
AccountProblem problemForSystemError(int error);

} // namespace accounts
