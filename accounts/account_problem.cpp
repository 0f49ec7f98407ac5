// SPDX-License-Identifier: MIT

#include "accounts/account_problem.h"

#include <QtGlobal>

#include <cerrno>

namespace accounts {

AccountProblem problemForSystemError(int error)
{
#ifdef Q_OS_WIN
    // ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_HANDLE_DISK_FULL,
    // ERROR_DISK_FULL.
    switch (error) {
    case 5:
    case 19:
        return AccountProblem::NoPermission;
    case 39:
    case 112:
        return AccountProblem::DiskFull;
    default:
        return AccountProblem::Other;
    }
#else
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return AccountProblem::NoPermission;
    case ENOSPC:
    case EFBIG: // a file size limit, as good as a full disk for the user
#ifdef EDQUOT
    case EDQUOT:
#endif
        return AccountProblem::DiskFull;
    case ELOOP:
        return AccountProblem::Link;
    default:
        return AccountProblem::Other;
    }
#endif
}

} // namespace accounts
