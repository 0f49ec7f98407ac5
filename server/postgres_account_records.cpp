// SPDX-License-Identifier: MIT

#include "server/postgres_account_records.h"

#include "accounts/sign_in_check.h"
#include "server/postgres_schema.h"

namespace server {

using accounts::AccountResult;

// Keeps accounts in PostgreSQL over one connection. Sign-in, password change and deletion read the
// stored hashes through lookUp() and have SignInCheck judge them; the latter two then write only
// if the judged hash is still in the row. Hashing is done before BEGIN, so a transaction is never
// held open during it. The connection is reused from call to call, so a method that begins a
// transaction must end it on every path: commit(), rollBackWith() for a refusal, or fail() for a
// database error. Refused is an answer about the account, while Unavailable means that the work
// could not be done or confirmed.
PostgresAccountRecords::PostgresAccountRecords(QByteArray uri, accounts::PasswordHashLimits limits)
    : m_connection(std::move(uri)), m_hasher(limits)
{}

// Nothing returned means success, otherwise the text says why. PostgresConnection::run() connects
// by itself when it has to, so this reports a bad connection early rather than being the only way
// to get one.
std::optional<QString> PostgresAccountRecords::open()
{
    if (m_connection.connect())
        return std::nullopt;
    return m_connection.problem();
}

// Turns a database error into Unavailable and leaves the connection fit for the next call.
// Statements sent without a BEGIN must pass false for inTransaction, whose default is true.
AccountResult PostgresAccountRecords::fail(const PostgresResult& result, const char* action,
                                           bool inTransaction)
{
    // Noted before the ROLLBACK: when the result carries no message, noteFailure() reads the
    // connection's last error, which another statement would replace.
    m_connection.noteFailure(result, action);
    // After an error PostgreSQL refuses further statements in the transaction until it is ended,
    // and run() sends a statement again on a new connection only when none is open.
    if (inTransaction)
        m_connection.execute("ROLLBACK");
    return AccountResult::Unavailable;
}

AccountResult PostgresAccountRecords::lookFirst(const accounts::Registration& registration)
{
    // True sorts above false in descending order, so a row with the very address wins over one
    // that merely looks like it. With one of each in the table, the first value is "t" and the
    // answer is Refused, not RefusedAsLookalike.
    const PostgresResult taken = m_connection.run(
        "SELECT email_key = $1 FROM accounts WHERE email_key = $1 OR look_key = $2"
        " OR capitals_look_key = $3 ORDER BY 1 DESC LIMIT 1",
        {registration.emailKey, registration.lookKeys.small, registration.lookKeys.capitals});
    if (!taken.ok())
        return fail(taken, "looking for a taken address", false);
    if (taken.rows() == 0)
        return AccountResult::Accepted;
    return taken.value(0, 0) == "t" ? AccountResult::Refused : AccountResult::RefusedAsLookalike;
}

// Looks, hashes, then decides again inside a transaction, because lookFirst() holds no lock and
// its answer may be out of date once the hash is done.
AccountResult PostgresAccountRecords::registerAccount(const accounts::Registration& registration)
{
    // A taken address costs no hash, so sign-ups for one cannot fill the
    // hashing workers; a rival made meanwhile is found by the insert.
    if (const AccountResult looked = lookFirst(registration); looked != AccountResult::Accepted)
        return looked;
    // Hash outside any transaction: it is the slow part.
    const QByteArray hash = m_hasher.hash(registration.password);
    if (hash.isEmpty()) {
        qWarning("hashing a password failed");
        return AccountResult::Unavailable;
    }
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    // Two sign-ups that look alike share a look key, so the second to take
    // its locks waits until the first has committed, and then sees it. The
    // locks are taken in one order, so two sign-ups never wait for each other.
    const PostgresResult locked = m_connection.run(
        "SELECT pg_advisory_xact_lock($3::integer, key) FROM"
        " (SELECT DISTINCT hashtext(k) AS key FROM unnest(ARRAY[$1::text, $2::text]) AS k"
        "  ORDER BY key) AS keys",
        {registration.lookKeys.small, registration.lookKeys.capitals,
         QByteArray::number(PostgresSchema::lookKeyLock)});
    // The locks belong to the transaction, so COMMIT or ROLLBACK releases them. Unrelated keys
    // with the same hashtext value merely wait for each other. A wait beyond the lock_timeout of
    // 10 s set in connect() fails the statement and ends here.
    if (!locked.ok())
        return fail(locked, "locking a sign-up's look keys");
    const PostgresResult inserted = m_connection.run(
        "INSERT INTO accounts (name, email, email_key, password_hash, look_key, capitals_look_key)"
        " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (email_key) DO NOTHING RETURNING id",
        {registration.name, registration.email, registration.emailKey, hash,
         registration.lookKeys.small, registration.lookKeys.capitals});
    if (!inserted.ok())
        return fail(inserted, "registering an account");
    // No row: the address was taken, by this sign-up's rival or long ago.
    if (inserted.rows() == 0) {
        m_connection.execute("ROLLBACK");
        return AccountResult::Refused;
    }
    // The new row carries these same look keys, so without the id condition every sign-up would
    // find itself and be refused. Running after the insert keeps lookFirst()'s preference: a taken
    // address is reported as Refused before any lookalike is considered.
    const PostgresResult lookalike = m_connection.run(
        "SELECT 1 FROM accounts WHERE (look_key = $1 OR capitals_look_key = $2)"
        " AND id <> $3 LIMIT 1",
        {registration.lookKeys.small, registration.lookKeys.capitals, inserted.value(0, 0)});
    if (!lookalike.ok())
        return fail(lookalike, "looking for a lookalike");
    if (lookalike.rows() > 0) {
        // Takes back the row inserted above, which was never visible to other connections, and
        // lets go of the look key locks.
        m_connection.execute("ROLLBACK");
        return AccountResult::RefusedAsLookalike;
    }
    // A commit whose answer is lost may still have happened: Unavailable
    // then, and the player's next try is told the address is taken.
    const PostgresResult committed = m_connection.run("COMMIT");
    if (!committed.ok())
        return fail(committed, "committing an account");
    return AccountResult::Accepted;
}

AccountResult PostgresAccountRecords::lookUp(const QByteArray& emailKey,
                                             accounts::StoredSignIn& stored,
                                             QList<qint64>& setAsideIds)
{
    const PostgresResult account =
        m_connection.run("SELECT id, password_hash FROM accounts WHERE email_key = $1", {emailKey});
    if (!account.ok())
        return fail(account, "looking up an account", false);
    if (account.rows() > 0) {
        stored.account =
            accounts::StoredSignIn::Account{account.value(0, 0).toLongLong(), account.value(0, 1)};
        // Accounts set aside are read only when the address has a row in accounts. That is why
        // deleteAccount() must promote one when it removes that row: the others could no longer be
        // signed in to.
        const PostgresResult setAside =
            m_connection.run("SELECT id, password_hash FROM displaced_accounts"
                             " WHERE email_key = $1 ORDER BY id",
                             {emailKey});
        if (!setAside.ok())
            return fail(setAside, "looking up accounts set aside", false);
        for (int row = 0; row < setAside.rows(); ++row) {
            // The two lists are filled in step, so one index names the same account in both;
            // judge() relies on this to turn the verdict's index into an id and a hash.
            setAsideIds.append(setAside.value(row, 0).toLongLong());
            stored.setAsideHashes.append(setAside.value(row, 1));
        }
    }
    // Read for an unknown address too. It is the largest number of accounts set aside under any
    // single address: with 2 under one and 3 under another it gives 3, and with none at all
    // coalesce makes it 0.
    const PostgresResult most =
        m_connection.run("SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n"
                         " FROM displaced_accounts GROUP BY email_key) AS counts");
    if (!most.ok() || most.rows() != 1)
        return fail(most, "counting accounts set aside", false);
    stored.mostSetAside = most.value(0, 0).toInt();
    return AccountResult::Accepted;
}

// Accepts the password of the account or of one set aside under the same address. Only the
// account's own hash is ever renewed here.
AccountResult PostgresAccountRecords::signIn(const accounts::Credentials& credentials)
{
    accounts::StoredSignIn stored;
    QList<qint64> setAsideIds;
    if (const AccountResult looked = lookUp(credentials.emailKey, stored, setAsideIds);
        looked != AccountResult::Accepted)
        return looked;
    const accounts::SignInCheck::Verdict verdict =
        accounts::SignInCheck(m_hasher).judge(stored, credentials);
    if (!verdict.accepted)
        return AccountResult::Refused;
    if (verdict.rehashAccount)
        replaceHash(stored.account->id, stored.account->hash, credentials.password);
    return AccountResult::Accepted;
}

// Judges as signIn() does, but also tells the caller which row matched. It holds no lock and opens
// no transaction, so the caller's write must check row.hash again.
AccountResult PostgresAccountRecords::judge(const accounts::Credentials& credentials,
                                            SignedInRow& row)
{
    accounts::StoredSignIn stored;
    QList<qint64> setAsideIds;
    if (const AccountResult looked = lookUp(credentials.emailKey, stored, setAsideIds);
        looked != AccountResult::Accepted)
        return looked;
    const accounts::SignInCheck::Verdict verdict =
        accounts::SignInCheck(m_hasher).judge(stored, credentials);
    if (!verdict.accepted)
        return AccountResult::Refused;
    // A negative index means that the account itself matched. With set-aside ids 7 and 9, index 1
    // gives id 9 and the second set-aside hash.
    row.setAside = verdict.setAside >= 0;
    row.id = row.setAside ? setAsideIds.at(verdict.setAside) : stored.account->id;
    row.hash = row.setAside ? stored.setAsideHashes.at(verdict.setAside) : stored.account->hash;
    return AccountResult::Accepted;
}

// Brings an older hash up to the current limits and form. The sign-in has
// succeeded either way, so a failure here only leaves the old hash.
void PostgresAccountRecords::replaceHash(qint64 id, const QByteArray& oldHash,
                                         const accounts::SecretBytes& password)
{
    const QByteArray newHash = m_hasher.hash(password);
    if (newHash.isEmpty())
        return;
    // The condition on the old hash keeps a password changed since the sign-in was judged from
    // being overwritten. Matching no row is then no error, and nothing is logged.
    if (!m_connection.execute(
            "UPDATE accounts SET password_hash = $1 WHERE id = $2 AND password_hash = $3",
            {newHash, QByteArray::number(id), oldHash})) {
        qWarning("updating a password hash failed: %s", qUtf8Printable(m_connection.problem()));
    }
}

// The callers run this before BEGIN, so on an empty hash they can return Unavailable with nothing
// to roll back.
QByteArray PostgresAccountRecords::hashOf(const accounts::SecretBytes& password)
{
    QByteArray hash = m_hasher.hash(password);
    if (hash.isEmpty())
        qWarning("hashing a password failed");
    return hash;
}

// Callers must have checked each earlier statement: PostgreSQL answers a COMMIT in a failed
// transaction by rolling back without reporting an error, which would pass for Accepted here.
AccountResult PostgresAccountRecords::commit(const char* action)
{
    // A commit whose answer is lost may still have happened: Unavailable then,
    // and the player's next try finds out.
    const PostgresResult committed = m_connection.run("COMMIT");
    if (!committed.ok())
        return fail(committed, action);
    return AccountResult::Accepted;
}

// For a transaction whose statements worked but found nothing to change. The given result is
// returned even if the ROLLBACK fails.
AccountResult PostgresAccountRecords::rollBackWith(AccountResult result)
{
    m_connection.execute("ROLLBACK");
    return result;
}

// Changes whichever row the old password matched, the account's or one set aside. The others under
// the address keep their own passwords.
AccountResult PostgresAccountRecords::changePassword(const accounts::Credentials& credentials,
                                                     const accounts::SecretBytes& newPassword)
{
    SignedInRow row;
    if (const AccountResult judged = judge(credentials, row); judged != AccountResult::Accepted)
        return judged;
    const QByteArray hash = hashOf(newPassword);
    if (hash.isEmpty())
        return AccountResult::Unavailable;
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    // Only while the hash is the one the password was judged against: a
    // change that another server made meanwhile wins.
    const PostgresResult updated =
        m_connection.run(row.setAside ? "UPDATE displaced_accounts SET password_hash = $1"
                                        " WHERE id = $2 AND password_hash = $3 RETURNING id"
                                      : "UPDATE accounts SET password_hash = $1"
                                        " WHERE id = $2 AND password_hash = $3 RETURNING id",
                         {hash, QByteArray::number(row.id), row.hash});
    if (!updated.ok())
        return fail(updated, "changing a password");
    // No row means that the password was changed or the account removed after judge() read it, so
    // the old password no longer counts.
    if (updated.rows() == 0)
        return rollBackWith(AccountResult::Refused);
    // Reset links hold ids from accounts, so the id of a set-aside row must not be used on them.
    // For the account itself the link goes in the same commit, or an earlier one could still
    // replace the new password.
    if (!row.setAside) {
        const PostgresResult voided = m_connection.run(
            "DELETE FROM password_resets WHERE account_id = $1", {QByteArray::number(row.id)});
        if (!voided.ok())
            return fail(voided, "voiding a reset link");
    }
    return commit("committing a password");
}

// Removes only the row whose password was given. The hash is compared again in the DELETE, so a
// password changed since the judgement leads to Refused and the account stays.
AccountResult PostgresAccountRecords::deleteAccount(const accounts::Credentials& credentials)
{
    SignedInRow row;
    if (const AccountResult judged = judge(credentials, row); judged != AccountResult::Accepted)
        return judged;
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    const QByteArray id = QByteArray::number(row.id);
    const PostgresResult removed = m_connection.run(
        row.setAside ? "DELETE FROM displaced_accounts WHERE id = $1 AND password_hash = $2"
                       " RETURNING id"
                     : "DELETE FROM accounts WHERE id = $1 AND password_hash = $2 RETURNING id",
        {id, row.hash});
    if (!removed.ok())
        return fail(removed, "deleting an account");
    if (removed.rows() == 0)
        return rollBackWith(AccountResult::Refused);
    // Promotion shares the deletion's transaction, so other connections never see the address
    // without its account. Its failures have already been rolled back by fail(), hence the plain
    // return. Deleting a set-aside account leaves the main one in place and needs none of this.
    if (!row.setAside) {
        if (const AccountResult promoted = promoteSetAside(credentials.emailKey, row.id);
            promoted != AccountResult::Accepted)
            return promoted;
    }
    return commit("committing a deletion");
}

// An account set aside under the deleted one's address still signs in with
// its own password, as it did beside it; so the oldest takes the place.
AccountResult PostgresAccountRecords::promoteSetAside(const QByteArray& emailKey, qint64 deletedId)
{
    // Must run inside the caller's transaction, after the old account is deleted, since email_key
    // is unique in accounts. FOR UPDATE holds the chosen row against a rival's change or deletion
    // until the commit. Of ids 4 and 9, 4 is taken.
    const PostgresResult oldest =
        m_connection.run("SELECT id, email FROM displaced_accounts WHERE email_key = $1"
                         " ORDER BY id LIMIT 1 FOR UPDATE",
                         {emailKey});
    if (!oldest.ok())
        return fail(oldest, "looking up accounts set aside");
    if (oldest.rows() == 0)
        return AccountResult::Accepted;
    // The move below carries over no look keys from the set-aside row, so they are worked out
    // afresh from its address; later sign-ups are compared against them.
    const accounts::LookKeys keys =
        accounts::AccountInput::lookKeys(QString::fromUtf8(oldest.value(0, 1)));
    // Deleting and inserting in one statement moves the row with its password hash unchanged. The
    // account gets a new id, the one returned.
    const PostgresResult promoted = m_connection.run(
        "WITH moved AS (DELETE FROM displaced_accounts WHERE id = $1"
        "  RETURNING name, email, email_key, password_hash)"
        " INSERT INTO accounts (name, email, email_key, password_hash, look_key,"
        " capitals_look_key) SELECT name, email, email_key, password_hash, $2, $3 FROM moved"
        " RETURNING id",
        {oldest.value(0, 0), keys.small, keys.capitals});
    if (!promoted.ok() || promoted.rows() != 1)
        return fail(promoted, "putting an account set aside in its place");
    // The accounts still set aside pointed at the deleted id, so they are made to point at the
    // promoted account's new one.
    const PostgresResult kept = m_connection.run(
        "UPDATE displaced_accounts SET kept_account_id = $1 WHERE kept_account_id = $2",
        {promoted.value(0, 0), QByteArray::number(deletedId)});
    if (!kept.ok())
        return fail(kept, "putting an account set aside in its place");
    return AccountResult::Accepted;
}

// Asks for no old password and finds the account by address alone. Accounts set aside under that
// address keep their passwords, and an unknown address is Refused only after the hash has been
// made.
AccountResult PostgresAccountRecords::setPassword(const QByteArray& emailKey,
                                                  const accounts::SecretBytes& newPassword)
{
    const QByteArray hash = hashOf(newPassword);
    if (hash.isEmpty())
        return AccountResult::Unavailable;
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    const PostgresResult updated =
        m_connection.run("UPDATE accounts SET password_hash = $1 WHERE email_key = $2 RETURNING id",
                         {hash, emailKey});
    if (!updated.ok())
        return fail(updated, "setting a password");
    if (updated.rows() == 0)
        return rollBackWith(AccountResult::Refused);
    const PostgresResult voided = m_connection.run(
        "DELETE FROM password_resets WHERE account_id = $1", {updated.value(0, 0)});
    if (!voided.ok())
        return fail(voided, "voiding a reset link");
    return commit("committing a password");
}

// Removes the account and those set aside together, so there is nothing to promote. One account
// with two set aside gives 3.
AccountResult PostgresAccountRecords::deleteAccountsOf(const QByteArray& emailKey, qint64& deleted)
{
    deleted = 0;
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    qint64 removed = 0;
    for (const char* sql : {"DELETE FROM accounts WHERE email_key = $1 RETURNING id",
                            "DELETE FROM displaced_accounts WHERE email_key = $1 RETURNING id"}) {
        const PostgresResult rows = m_connection.run(sql, {emailKey});
        if (!rows.ok())
            return fail(rows, "deleting an address's accounts");
        removed += rows.rows();
    }
    if (removed == 0)
        return rollBackWith(AccountResult::Refused);
    // The caller's count is filled in only after a confirmed commit; on a refusal or an error it
    // stays 0.
    const AccountResult committed = commit("committing a deletion");
    if (committed == AccountResult::Accepted)
        deleted = removed;
    return committed;
}

// Counts rows in accounts alone; those set aside are not included.
AccountResult PostgresAccountRecords::countAccounts(qint64& accounts)
{
    accounts = 0;
    const PostgresResult count = m_connection.run("SELECT count(*) FROM accounts");
    if (!count.ok() || count.rows() != 1)
        return fail(count, "counting the accounts", false);
    accounts = count.value(0, 0).toLongLong();
    return AccountResult::Accepted;
}

// Stores the hash of a token and hands back the address and name as the account has them. Both
// stay empty unless the result is Accepted. An account has one link at most: a second request
// replaces the first one's token and expiry. run() may send this statement twice after a dropped
// connection, which stores the same values again.
AccountResult PostgresAccountRecords::startPasswordReset(const QByteArray& emailKey,
                                                         const QByteArray& tokenHash,
                                                         qint64 expiresAt, QByteArray& email,
                                                         QByteArray& name)
{
    email.clear();
    name.clear();
    // One statement, so no transaction: the account is there or not.
    const PostgresResult stored = m_connection.run(
        "WITH account AS (SELECT id, email, name FROM accounts WHERE email_key = $1),"
        " link AS (INSERT INTO password_resets (account_id, token_hash, expires_at)"
        "  SELECT id, $2, $3 FROM account"
        "  ON CONFLICT (account_id) DO UPDATE SET token_hash = excluded.token_hash,"
        "  expires_at = excluded.expires_at RETURNING account_id)"
        " SELECT account.email, account.name FROM account JOIN link ON link.account_id = "
        "account.id",
        {emailKey, tokenHash, QByteArray::number(expiresAt)});
    if (!stored.ok())
        return fail(stored, "storing a reset link", false);
    if (stored.rows() == 0)
        return AccountResult::Refused;
    email = stored.value(0, 0);
    name = stored.value(0, 1);
    return AccountResult::Accepted;
}

AccountResult
PostgresAccountRecords::completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                              const accounts::SecretBytes& newPassword)
{
    // The same moment serves both checks, so a link that runs out while the password is being
    // hashed still counts. The comparison is strict: a link with expiry 1000 works at 999 and is
    // refused at 1000.
    const QByteArray nowText = QByteArray::number(now);
    // A link that does not count costs no hash.
    const PostgresResult link = m_connection.run(
        "SELECT account_id FROM password_resets WHERE token_hash = $1 AND expires_at > $2",
        {tokenHash, nowText});
    if (!link.ok())
        return fail(link, "looking up a reset link", false);
    if (link.rows() == 0)
        return AccountResult::Refused;
    const QByteArray hash = hashOf(newPassword);
    if (hash.isEmpty())
        return AccountResult::Unavailable;
    if (!m_connection.execute("BEGIN"))
        return AccountResult::Unavailable;
    // The link goes in the commit that sets the password, so of two servers
    // that use it at once only one finds it still there.
    const PostgresResult used =
        m_connection.run("DELETE FROM password_resets WHERE token_hash = $1 AND account_id = $2"
                         " AND expires_at > $3 RETURNING account_id",
                         {tokenHash, link.value(0, 0), nowText});
    if (!used.ok())
        return fail(used, "using a reset link");
    // The link was used, replaced by a newer one or voided by a password change while this call
    // was hashing.
    if (used.rows() == 0)
        return rollBackWith(AccountResult::Refused);
    const PostgresResult updated = m_connection.run(
        "UPDATE accounts SET password_hash = $1 WHERE id = $2", {hash, link.value(0, 0)});
    // The rollback in fail() also brings back the link deleted above, so the player can try it
    // again.
    if (!updated.ok())
        return fail(updated, "resetting a password");
    return commit("committing a password");
}

} // namespace server
