// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_database.h"
#include "server/account_records.h"

namespace server {

// The accounts in an embedded store's file, through the store's own code:
// the same file the game keeps, with the same rules.
class SqliteAccountRecords final : public AccountRecords
{
public:
    SqliteAccountRecords(const QString& path, accounts::PasswordHashLimits limits,
                         std::chrono::milliseconds busyTimeout);

    bool open(QString& problem) override;
    Result registerAccount(const accounts::Registration& registration) override;
    bool refusedAsLookalike() const override { return m_database.refusedAsLookalike(); }
    Result signIn(const accounts::Credentials& credentials) override;
    QString problem() const override;

private:
    QString m_path;
    accounts::AccountDatabase m_database;
};

} // namespace server
