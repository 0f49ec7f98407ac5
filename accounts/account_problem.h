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
    Other,
};

} // namespace accounts
