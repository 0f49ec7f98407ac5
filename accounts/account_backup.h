// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_database.h"

#include <QList>
#include <QString>

namespace accounts {

// What a backup or a restore did, in a sentence for the user.
struct BackupOutcome
{
    bool succeeded = false;
    QString message;
};

// Copies of the account file that can be taken and put back without losing an
// account, whatever journals and logs lie about.
namespace AccountBackup {

// Writes a consistent copy of the store at `databasePath` into `target`, a
// file that must not exist yet. Other programs may go on using the store.
BackupOutcome backUp(const QString& databasePath, const QString& target);

// Puts the copy in `source` in place of the store at `databasePath`. The
// copy (with a journal or log beside it, if any) is first copied into the
// store's folder and checked there: an account file this version can read.
// Refused while any program uses the store. The file it replaces, and every
// journal and log beside that, are moved aside under the name
// `<file>.before-restore-<UTC time>`, never deleted. On any failure the store
// is left exactly as it was.
BackupOutcome restore(const QString& databasePath, const QString& source);

// Every account in the copy at `source`, checked as restore() checks it and
// brought to this version's layout, without changing `source`: for copying
// the accounts into another kind of store.
BackupOutcome readAll(const QString& source, QList<AccountDatabase::KeptAccount>& accounts,
                      QList<AccountDatabase::SetAsideAccount>& setAside);

} // namespace AccountBackup

} // namespace accounts
