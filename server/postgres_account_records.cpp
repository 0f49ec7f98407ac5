// SPDX-License-Identifier: MIT

#include "server/postgres_account_records.h"

#include "accounts/sign_in_check.h"
#include "server/postgres_schema.h"

namespace server {

PostgresAccountRecords::PostgresAccountRecords(QByteArray uri, accounts::PasswordHashLimits limits)
    : m_connection(std::move(uri)), m_hasher(limits)
{}

bool PostgresAccountRecords::open(QString& problem)
{
    if (m_connection.connect())
        return true;
    problem = m_connection.problem();
    return false;
}

AccountRecords::Result PostgresAccountRecords::fail(const PostgresResult& result,
                                                    const char* action, bool inTransaction)
{
    m_connection.noteFailure(result, action);
    if (inTransaction)
        m_connection.execute("ROLLBACK");
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::lookFirst(const accounts::Registration& registration)
{
    const PostgresResult taken = m_connection.run(
        "SELECT email_key = $1 FROM accounts WHERE email_key = $1 OR look_key = $2"
        " OR capitals_look_key = $3 ORDER BY 1 DESC LIMIT 1",
        {registration.emailKey, registration.lookKeys.small, registration.lookKeys.capitals});
    if (!taken.ok())
        return fail(taken, "looking for a taken address", false);
    if (taken.rows() == 0)
        return Result::Accepted;
    m_refusedAsLookalike = taken.value(0, 0) != "t";
    return Result::Refused;
}

AccountRecords::Result
PostgresAccountRecords::registerAccount(const accounts::Registration& registration)
{
    m_refusedAsLookalike = false;
    // A taken address costs no hash, so sign-ups for one cannot fill the
    // hashing workers; a rival made meanwhile is found by the insert.
    if (const Result looked = lookFirst(registration); looked != Result::Accepted)
        return looked;
    // Hash outside any transaction: it is the slow part.
    const QByteArray hash = m_hasher.hash(registration.password);
    if (hash.isEmpty()) {
        qWarning("hashing a password failed");
        return Result::Unavailable;
    }
    if (!m_connection.execute("BEGIN"))
        return Result::Unavailable;
    // Two sign-ups that look alike share a look key, so the second to take
    // its locks waits until the first has committed, and then sees it. The
    // locks are taken in one order, so two sign-ups never wait for each other.
    const PostgresResult locked = m_connection.run(
        "SELECT pg_advisory_xact_lock($3::integer, key) FROM"
        " (SELECT DISTINCT hashtext(k) AS key FROM unnest(ARRAY[$1::text, $2::text]) AS k"
        "  ORDER BY key) AS keys",
        {registration.lookKeys.small, registration.lookKeys.capitals,
         QByteArray::number(PostgresSchema::lookKeyLock)});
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
        return Result::Refused;
    }
    const PostgresResult lookalike = m_connection.run(
        "SELECT 1 FROM accounts WHERE (look_key = $1 OR capitals_look_key = $2)"
        " AND id <> $3 LIMIT 1",
        {registration.lookKeys.small, registration.lookKeys.capitals, inserted.value(0, 0)});
    if (!lookalike.ok())
        return fail(lookalike, "looking for a lookalike");
    if (lookalike.rows() > 0) {
        m_refusedAsLookalike = true;
        m_connection.execute("ROLLBACK");
        return Result::Refused;
    }
    // A commit whose answer is lost may still have happened: Unavailable
    // then, and the player's next try is told the address is taken.
    const PostgresResult committed = m_connection.run("COMMIT");
    if (!committed.ok())
        return fail(committed, "committing an account");
    return Result::Accepted;
}

AccountRecords::Result PostgresAccountRecords::signIn(const accounts::Credentials& credentials)
{
    accounts::StoredSignIn stored;
    const PostgresResult account = m_connection.run(
        "SELECT id, password_hash FROM accounts WHERE email_key = $1", {credentials.emailKey});
    if (!account.ok())
        return fail(account, "looking up an account", false);
    if (account.rows() > 0) {
        stored.account =
            accounts::StoredSignIn::Account{account.value(0, 0).toLongLong(), account.value(0, 1)};
        const PostgresResult setAside =
            m_connection.run("SELECT password_hash FROM displaced_accounts WHERE email_key = $1"
                             " ORDER BY id",
                             {credentials.emailKey});
        if (!setAside.ok())
            return fail(setAside, "looking up accounts set aside", false);
        for (int row = 0; row < setAside.rows(); ++row)
            stored.setAsideHashes.append(setAside.value(row, 0));
    }
    const PostgresResult most =
        m_connection.run("SELECT coalesce(max(n), 0) FROM (SELECT count(*) AS n"
                         " FROM displaced_accounts GROUP BY email_key) AS counts");
    if (!most.ok() || most.rows() != 1)
        return fail(most, "counting accounts set aside", false);
    stored.mostSetAside = most.value(0, 0).toInt();

    const accounts::SignInCheck::Verdict verdict =
        accounts::SignInCheck(m_hasher).judge(stored, credentials);
    if (!verdict.accepted)
        return Result::Refused;
    if (verdict.rehashAccount)
        replaceHash(stored.account->id, stored.account->hash, credentials.password);
    return Result::Accepted;
}

// Brings an older hash up to the current limits and form. The sign-in has
// succeeded either way, so a failure here only leaves the old hash.
void PostgresAccountRecords::replaceHash(qint64 id, const QByteArray& oldHash,
                                         const accounts::SecretBytes& password)
{
    const QByteArray newHash = m_hasher.hash(password);
    if (newHash.isEmpty())
        return;
    if (!m_connection.execute(
            "UPDATE accounts SET password_hash = $1 WHERE id = $2 AND password_hash = $3",
            {newHash, QByteArray::number(id), oldHash})) {
        qWarning("updating a password hash failed: %s", qUtf8Printable(m_connection.problem()));
    }
}

AccountRecords::Result PostgresAccountRecords::changePassword(const accounts::Credentials&,
                                                              const accounts::SecretBytes&)
{
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::deleteAccount(const accounts::Credentials&)
{
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::setPassword(const QByteArray&,
                                                           const accounts::SecretBytes&)
{
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::deleteAccountsOf(const QByteArray&, qint64& deleted)
{
    deleted = 0;
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::countAccounts(qint64& accounts)
{
    accounts = 0;
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::startPasswordReset(const QByteArray&,
                                                                  const QByteArray&, qint64,
                                                                  QByteArray&, QByteArray&)
{
    return Result::Unavailable;
}

AccountRecords::Result PostgresAccountRecords::completePasswordReset(const QByteArray&, qint64,
                                                                     const accounts::SecretBytes&)
{
    return Result::Unavailable;
}

} // namespace server
