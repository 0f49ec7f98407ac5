// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "accounts/account_problem.h"
#include "accounts/account_result.h"
#include "accounts/password_hash_limits.h"
#include "accounts/password_hasher.h"
#include "accounts/store_folder.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

struct sqlite3;

namespace accounts {

struct StoredSignIn;

// The accounts in one SQLite file. Blocking: hashing and disk work happen in
// the calling thread, so only the store's worker thread uses it.
//
// A file that cannot be used (newer layout, damaged, unwritable, disk full,
// locked for longer than the busy timeout) makes every request Unavailable,
// with problem() telling why, and is never deleted, truncated or recreated;
// the next request tries again.
//
// The folder and files must be the user's own and private (StoreFolder), and
// the store never follows a link. It keeps a rollback journal, which exists
// only while a transaction is under way: a committed account is in the file
// alone, and a journal that a kill leaves behind is played back only when it
// is shown to be this file's own (LeftoverLog). A new file is made whole
// under another name and then put in place, so a kill during the first start
// leaves no half-made file.
//
// No request waits longer than the busy timeout, in all, for another
// program's lock.
class AccountDatabase
{
public:
    // An account as the file keeps it, for copying it elsewhere.
    struct KeptAccount
    {
        QByteArray name;
        QByteArray email;
        QByteArray emailKey;
        QByteArray passwordHash;
        LookKeys lookKeys;
    };
    // An account that an upgrade set aside, with the e-mail key of the one
    // that kept its place.
    struct SetAsideAccount
    {
        QByteArray name;
        QByteArray email;
        QByteArray emailKey;
        QByteArray passwordHash;
        QByteArray keptEmailKey;
        QByteArray reason;
    };

    // `folderUse` Exclusive keeps every other program out of the store while
    // this one is open, and finds it Busy while another uses it.
    AccountDatabase(QString path, PasswordHashLimits limits, std::chrono::milliseconds busyTimeout,
                    StoreFolder::Use folderUse = StoreFolder::Use::Shared);
    ~AccountDatabase();
    AccountDatabase(const AccountDatabase&) = delete;
    AccountDatabase& operator=(const AccountDatabase&) = delete;

    // Opens the file on first use; true when it can be used.
    bool open();
    // The same ahead of any request, without waiting for another program's
    // lock: the request that follows waits its whole busy timeout, and no
    // more.
    void openEarly();
    // open(), and then whether a write would get through, short of writing
    // anything: SQLite opened the file for writing (it falls back to reading
    // alone when it may not), and the folder takes a new file, as the journal
    // of every write needs. The game does not ask this, since a read-only
    // file still signs its player in; a server that could not make an
    // account would refuse every sign-up.
    bool openForWriting();

    // Refused: the e-mail is already registered; RefusedAsLookalike: an
    // account's address looks like it (AccountInput::lookKeys).
    AccountResult registerAccount(const Registration& registration);
    // Refused: no such e-mail, or the wrong password.
    AccountResult signIn(const Credentials& credentials);

    // Changes what the credentials sign in to, the kept account or one set
    // aside, to `newPassword`. Refused: they sign in to no account. Voids the
    // account's reset link.
    AccountResult changePassword(const Credentials& credentials, const SecretBytes& newPassword);
    // Removes the account that the credentials sign in to, and nothing else:
    // when that is the kept account of its address, the oldest one set aside
    // under it takes its place. Refused: they sign in to no account.
    AccountResult deleteAccount(const Credentials& credentials);

    // For whoever runs the store, by address alone. Refused: no account has
    // the address.
    AccountResult setPassword(const QByteArray& emailKey, const SecretBytes& newPassword);
    // Every account of the address, set aside ones included; `deleted` says
    // how many.
    AccountResult deleteAccountsOf(const QByteArray& emailKey, qint64& deleted);
    AccountResult countAccounts(qint64& accounts);

    // A reset link for the account of `emailKey`, valid until `expiresAt`
    // (seconds since 1970), kept only as `tokenHash`; it overtakes the
    // account's earlier link. Accepted with where to send it; Refused: no
    // account has the address.
    AccountResult startPasswordReset(const QByteArray& emailKey, const QByteArray& tokenHash,
                                     qint64 expiresAt, QByteArray& email, QByteArray& name);
    // Sets the password of the account whose link `tokenHash` is, once, at
    // `now`. Refused: no such link, or it has expired; either way no hash
    // is computed.
    AccountResult completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                        const SecretBytes& newPassword);

    // Why the last request was Unavailable.
    AccountProblem problem() const { return m_problem; }
    // The file or folder that problem was found with, when it is not the
    // store's folder itself.
    QString problemPath() const { return m_folder.problemPath(); }

    // Writes a consistent copy of every account into `target`, which must not
    // exist yet, while other programs may go on using the store; the copy is
    // private to the user and is a file of its own, which no journal of this
    // one matches. Accepted with the number of accounts copied; Refused when
    // `target` exists or cannot be written (nothing is left behind);
    // Unavailable when the store cannot be used.
    AccountResult copyTo(const QString& target, qint64& accounts);

    // Every account and every account set aside, oldest first, in one read.
    AccountResult readAll(QList<KeptAccount>& accounts, QList<SetAsideAccount>& setAside);

    // A setting of the open connection as SQLite reports it, such as
    // "synchronous"; empty when the file is not open. For tests.
    QByteArray pragma(const char* name);

    // For tests: the password hashes computed so far.
    int passwordChecks() const { return m_hasher.verifications(); }

    // Gives a copy of an account file, open in `database`, an id of its own
    // (so that no journal of the file it was copied from matches it) in a
    // synced commit, with the journal this store keeps. An SQLite code.
    static int makeFileOfItsOwn(sqlite3* database);
    // Empties a copy's table of reset links, if it has one: a link belongs to
    // the store that sent it, and a copy put back later must not bring back
    // one that was used or overtaken since. An SQLite code.
    static int dropResetLinks(sqlite3* database);

    // The layout version this code writes and reads.
    static int schemaVersion();
    // Whether the file open in `database` holds exactly what this code makes
    // at layout `version`: its tables, with their columns and constraints,
    // and nothing else (no view, trigger or index of another's).
    static bool hasLayout(sqlite3* database, int version);

private:
    bool openFile();
    bool usable(AccountProblem problem);
    bool createIfMissing();
    bool buildNewFile(const QString& path);
    bool checkLogs();
    bool emptyFileStandsAlone();
    bool prepareFile();
    bool giveFileItsId();
    bool prepareSchema();
    int createSchema();
    int migrate(int fromVersion);
    int rekeyAccounts();
    int addLookKeys();
    int execute(const char* sql);
    int firstValue(const char* sql, QByteArray& value);
    void close();
    bool fail(AccountProblem problem);
    bool fail(const char* action, int code);
    void startWaiting();
    static int waitWhileBusy(void* database, int attempt);
    void replaceHash(qint64 id, const QByteArray& oldHash, const SecretBytes& password);
    // The row that credentials sign in to, and the hash they matched.
    struct SignedInRow
    {
        qint64 id = 0;
        QByteArray hash;
        bool setAside = false;
    };
    int lookUp(const QByteArray& emailKey, StoredSignIn& stored, QList<qint64>& setAsideIds);
    AccountResult judge(const Credentials& credentials, SignedInRow& row);
    int promoteSetAside(const QByteArray& emailKey, qint64 deletedId);
    int voidResetOf(qint64 accountId);
    // Runs `statements` in one write transaction, which commits only when
    // they answer Accepted with SQLITE_OK, and rolls back otherwise.
    AccountResult write(const char* action,
                        const std::function<std::pair<AccountResult, int>()>& statements);

    QString m_path;
    std::chrono::milliseconds m_busyTimeout;
    std::chrono::steady_clock::time_point m_deadline;
    PasswordHasher m_hasher;
    StoreFolder m_folder;
    StoreFolder::Use m_folderUse;
    sqlite3* m_database = nullptr;
    AccountProblem m_problem = AccountProblem::None;
};

} // namespace accounts
