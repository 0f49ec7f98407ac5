// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "accounts/account_problem.h"
#include "accounts/password_hash_limits.h"
#include "accounts/password_hasher.h"

#include <QString>

#include <chrono>

struct sqlite3;

namespace accounts {

// The accounts in one SQLite file. Blocking: hashing and disk work happen in
// the calling thread, so only the store's worker thread uses it.
//
// A file that cannot be used (newer layout, damaged, unwritable, disk full,
// locked for longer than the busy timeout) makes every request Unavailable,
// with problem() telling why, and is never deleted, truncated or recreated;
// the next request tries again.
//
// The folder is kept owner-only and the files owner-read-write where the
// platform has such modes (on Windows the per-user data folder already is).
// The write-ahead log is emptied into the file after each commit, so a copy
// of the file alone is never behind and no stale log is left to replay.
class AccountDatabase
{
public:
    enum class Result { Accepted, Refused, Unavailable };

    AccountDatabase(QString path, PasswordHashLimits limits, std::chrono::milliseconds busyTimeout);
    ~AccountDatabase();
    AccountDatabase(const AccountDatabase&) = delete;
    AccountDatabase& operator=(const AccountDatabase&) = delete;

    // Opens the file on first use; true when it can be used.
    bool open();

    // Refused: the e-mail is already registered.
    Result registerAccount(const Registration& registration);
    // Refused: no such e-mail, or the wrong password.
    Result signIn(const Credentials& credentials);

    // Why the last request was Unavailable.
    AccountProblem problem() const { return m_problem; }

    // A setting of the open connection as SQLite reports it, such as
    // "synchronous"; empty when the file is not open. For tests.
    QByteArray pragma(const char* name);

private:
    bool prepareFolder();
    bool preparePermissions();
    bool hasDatabaseHeader();
    bool prepareFile();
    bool prepareSchema();
    int createSchema();
    int migrateFromVersion1();
    int execute(const char* sql);
    int firstValue(const char* sql, QByteArray& value);
    void checkpoint();
    void close();
    bool fail(AccountProblem problem);
    bool fail(const char* action, int code);
    bool verifyAsTyped(const QByteArray& hash, const Credentials& credentials, bool& typedForm);
    void replaceHash(qint64 id, const QByteArray& oldHash, const SecretBytes& password);

    QString m_path;
    std::chrono::milliseconds m_busyTimeout;
    PasswordHasher m_hasher;
    sqlite3* m_database = nullptr;
    AccountProblem m_problem = AccountProblem::None;
};

} // namespace accounts
