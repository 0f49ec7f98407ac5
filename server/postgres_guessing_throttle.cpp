// SPDX-License-Identifier: MIT

#include "server/postgres_guessing_throttle.h"

#include <QCryptographicHash>

#include <chrono>

namespace server {

namespace {

using Moment = GuessingRules::Moment;
using Seconds = std::chrono::duration<double>;

// Hashing maps each key, whatever its length, to 64 hex characters, which fit the text key columns
// and travel as text parameters. Equal keys give equal digests, so every server finds the same
// row.
QByteArray digest(const QByteArray& key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}

// Times are kept as seconds on the database's clock.
Moment moment(const QByteArray& seconds)
{
    return std::chrono::duration_cast<Moment>(Seconds(seconds.toDouble()));
}

// The inverse of moment(), with six digits after the point, so 12.5 seconds is sent as 12.500000.
// The fixed format matters: the default one keeps six significant digits and would send 1700000123
// as 1.7e+09, losing the last minutes and seconds.
QByteArray number(Moment moment)
{
    return QByteArray::number(std::chrono::duration_cast<Seconds>(moment).count(), 'f', 6);
}

// A crash of the database may lose its last moment of tries, which costs a
// guesser's wait a few tries at most; waiting for the disk at every try would
// cost every player's sign-in two more flushes.
constexpr const char* notWaitingForDisk = "SET LOCAL synchronous_commit = off";

// FOR UPDATE can lock only a row that exists, so the row is made first. A key already there keeps
// its values; a new one starts from the zero defaults of its table.
constexpr const char* ensurePair =
    "INSERT INTO sign_in_pairs (pair_key) VALUES ($1) ON CONFLICT DO NOTHING";
// lockSignIn() reads these columns by position, so their order must not change alone.
// clock_timestamp() moves on within a transaction, where now() would stay at the transaction's
// start.
constexpr const char* lockPair =
    "SELECT failures, in_flight, in_flight_since, last_failure, next_try,"
    " extract(epoch FROM clock_timestamp()) FROM sign_in_pairs WHERE pair_key = $1 FOR UPDATE";
// $2 to $6 follow the column order of lockPair, and writeSignIn() passes them in that order.
constexpr const char* writePair =
    "UPDATE sign_in_pairs SET failures = $2, in_flight = $3, in_flight_since = $4,"
    " last_failure = $5, next_try = $6 WHERE pair_key = $1";
// Deleting loses nothing for a stale pair: the next try makes the row again with zeros.
constexpr const char* dropPair = "DELETE FROM sign_in_pairs WHERE pair_key = $1";

// The three tables of buckets, each a key and the time it is full again.
struct BucketTable
{
    // Takes the key as $1 and leaves a row that is already there unchanged.
    const char* ensure;
    // Must return full_at first and the clock second, as lockBucket() reads them by position.
    const char* lock;
    // Takes the key as $1 and the new full_at as $2.
    const char* write;
    // Takes no parameters. A bucket whose full_at has passed is full, just like a new row, whose
    // full_at is 0, so dropping it forgets nothing.
    const char* dropStale;
};

// One bucket per account, whatever address the tries come from.
constexpr BucketTable ceilings{
    "INSERT INTO sign_in_ceilings (account_key) VALUES ($1) ON CONFLICT DO NOTHING",
    "SELECT full_at, extract(epoch FROM clock_timestamp()) FROM sign_in_ceilings"
    " WHERE account_key = $1 FOR UPDATE",
    "UPDATE sign_in_ceilings SET full_at = $2 WHERE account_key = $1",
    "DELETE FROM sign_in_ceilings WHERE full_at <= extract(epoch FROM clock_timestamp())",
};
// One bucket per client address, whatever account it tries.
constexpr BucketTable addresses{
    "INSERT INTO sign_in_addresses (client_key) VALUES ($1) ON CONFLICT DO NOTHING",
    "SELECT full_at, extract(epoch FROM clock_timestamp()) FROM sign_in_addresses"
    " WHERE client_key = $1 FOR UPDATE",
    "UPDATE sign_in_addresses SET full_at = $2 WHERE client_key = $1",
    "DELETE FROM sign_in_addresses WHERE full_at <= extract(epoch FROM clock_timestamp())",
};
// Sign-ups have a table of their own, so a client's sign-ups and sign-ins never draw on the same
// bucket.
constexpr BucketTable signUps{
    "INSERT INTO sign_up_addresses (client_key) VALUES ($1) ON CONFLICT DO NOTHING",
    "SELECT full_at, extract(epoch FROM clock_timestamp()) FROM sign_up_addresses"
    " WHERE client_key = $1 FOR UPDATE",
    "UPDATE sign_up_addresses SET full_at = $2 WHERE client_key = $1",
    "DELETE FROM sign_up_addresses WHERE full_at <= extract(epoch FROM clock_timestamp())",
};

// The row of `key`, made when new, and locked until the transaction ends.
std::optional<PostgresResult> lockedRow(PostgresConnection& connection, const char* ensure,
                                        const char* lock, const QByteArray& key)
{
    // Must run in an open transaction: outside one, the lock taken below would end with its own
    // statement.
    if (!connection.execute(ensure, {key}))
        return std::nullopt;
    PostgresResult result = connection.run(lock, {key});
    // The key is the table's primary key, so one row is the only good answer; anything else is
    // noted and ends the try.
    if (!result.ok() || result.rows() != 1) {
        connection.noteFailure(result, "reading the guessing throttle");
        return std::nullopt;
    }
    return result;
}

// Fills `state` and `now` only when the row was read; on false both are as the caller left them,
// and the transaction is still open for the caller to roll back.
bool lockBucket(PostgresConnection& connection, const BucketTable& table, const QByteArray& key,
                GuessingRules::BucketState& state, Moment& now)
{
    const std::optional<PostgresResult> row = lockedRow(connection, table.ensure, table.lock, key);
    if (!row)
        return false;
    state.fullAt = moment(row->value(0, 0));
    now = moment(row->value(0, 1));
    return true;
}

// Needs the row that lockBucket() made and locked in the same transaction: an UPDATE that matches
// no row still counts as having worked.
bool writeBucket(PostgresConnection& connection, const BucketTable& table, const QByteArray& key,
                 const GuessingRules::BucketState& state)
{
    return connection.execute(table.write, {key, number(state.fullAt)});
}

} // namespace

// The connection is kept by reference, so it must outlive the throttle. Each public method opens
// its own transaction on it, so none may be open when they are called.
PostgresGuessingThrottle::PostgresGuessingThrottle(PostgresConnection& connection,
                                                   GuessingLimits limits)
    : m_connection(connection), m_rules(limits)
{}

bool PostgresGuessingThrottle::beginTransaction()
{
    // SET LOCAL holds until the transaction ends, so it must follow BEGIN, and later transactions
    // on this connection keep their usual commits.
    if (m_connection.execute("BEGIN") && m_connection.execute(notWaitingForDisk))
        return true;
    // BEGIN may have worked when the setting failed, and the connection must not stay inside that
    // transaction. Callers therefore need no rollback of their own after false.
    m_connection.execute("ROLLBACK");
    return false;
}

bool PostgresGuessingThrottle::lockSignIn(const Keys& keys, GuessingRules::SignInState& state,
                                          Moment& now)
{
    const std::optional<PostgresResult> pair =
        lockedRow(m_connection, ensurePair, lockPair, keys.pair);
    if (!pair)
        return false;
    state.pair.failures = pair->value(0, 0).toInt();
    state.pair.inFlight = pair->value(0, 1).toInt();
    state.pair.inFlightSince = moment(pair->value(0, 2));
    state.pair.lastFailure = moment(pair->value(0, 3));
    state.pair.nextTry = moment(pair->value(0, 4));
    // The clock reading that came with the pair is the one time the rules get for the whole try.
    now = moment(pair->value(0, 5));
    // The buckets' queries return the clock as well; those readings are dropped, so that all three
    // states are judged at one moment.
    Moment later{};
    // The && keeps the account's lock before the address's and stops at the first failure.
    return lockBucket(m_connection, ceilings, keys.account, state.account, later) &&
           lockBucket(m_connection, addresses, keys.client, state.address, later);
}

bool PostgresGuessingThrottle::writeSignIn(const Keys& keys,
                                           const GuessingRules::SignInState& state, Moment now)
{
    // A pair that the rules call stale is deleted instead of written, which keeps the table small
    // between sweeps.
    const bool pairWritten =
        m_rules.isStale(state.pair, now)
            ? m_connection.execute(dropPair, {keys.pair})
            : m_connection.execute(writePair,
                                   {keys.pair, QByteArray::number(state.pair.failures),
                                    QByteArray::number(state.pair.inFlight),
                                    number(state.pair.inFlightSince),
                                    number(state.pair.lastFailure), number(state.pair.nextTry)});
    // False when any of the three writes failed; the caller must then roll back, so that no part
    // of the try is kept.
    return pairWritten && writeBucket(m_connection, ceilings, keys.account, state.account) &&
           writeBucket(m_connection, addresses, keys.client, state.address);
}

GuessingThrottle::Decision PostgresGuessingThrottle::beginSignIn(const QByteArray& account,
                                                                 const QByteArray& client)
{
    if (!beginTransaction())
        return Decision::unavailable();
    const Keys keys{digest(GuessingRules::pairKey(account, client)), digest(account),
                    digest(client)};
    GuessingRules::SignInState state;
    Moment now{};
    // Starts as unavailable, so a failed lock falls through to the rollback below.
    Decision decision = Decision::unavailable();
    if (lockSignIn(keys, state, now)) {
        // The rules decide on the locked state and change it in memory; nothing reaches the
        // database until writeSignIn().
        decision = m_rules.beginSignIn(state, now);
        // A wait changes nothing worth keeping.
        if (decision.kind == Decision::Kind::Go && !writeSignIn(keys, state, now))
            decision = Decision::unavailable();
    }
    // COMMIT is sent for Go and for Wait, and releases the row locks. After a Wait, it also keeps
    // rows that were only just made, which hold zeros until a sweep drops them.
    if (decision.kind == Decision::Kind::Unavailable || !m_connection.execute("COMMIT")) {
        m_connection.execute("ROLLBACK");
        // Even a Go becomes unavailable when its COMMIT failed, since the try may not have been
        // counted.
        return Decision::unavailable();
    }
    // Runs after COMMIT, so the deletions hold none of this try's locks and their failure cannot
    // undo the decision.
    dropStaleNowAndThen();
    return decision;
}

void PostgresGuessingThrottle::finishSignIn(const QByteArray& account, const QByteArray& client,
                                            Outcome outcome)
{
    // Lost, the try stops counting as under way after longestTry, and a
    // failure is not counted: the player is not punished for the database.
    if (!beginTransaction())
        return;
    const Keys keys{digest(GuessingRules::pairKey(account, client)), digest(account),
                    digest(client)};
    GuessingRules::SignInState state;
    Moment now{};
    // The rows are read again, not remembered from beginSignIn(): other servers may have changed
    // them while the password was being hashed.
    bool written = lockSignIn(keys, state, now);
    if (written) {
        m_rules.finishSignIn(state, outcome, now);
        written = writeSignIn(keys, state, now);
    }
    commitOrWarn(written);
}

GuessingThrottle::Decision PostgresGuessingThrottle::beginSignUp(const QByteArray& client)
{
    if (!beginTransaction())
        return Decision::unavailable();
    const QByteArray key = digest(client);
    GuessingRules::BucketState state;
    Moment now{};
    Decision decision = Decision::unavailable();
    // Only one row is locked here, so there is no order of locks to keep.
    if (lockBucket(m_connection, signUps, key, state, now)) {
        decision = m_rules.beginSignUp(state, now);
        if (decision.kind == Decision::Kind::Go && !writeBucket(m_connection, signUps, key, state))
            decision = Decision::unavailable();
    }
    if (decision.kind == Decision::Kind::Unavailable || !m_connection.execute("COMMIT")) {
        m_connection.execute("ROLLBACK");
        return Decision::unavailable();
    }
    dropStaleNowAndThen();
    return decision;
}

void PostgresGuessingThrottle::finishSignUp(const QByteArray& client, Outcome outcome)
{
    // Only an undecided sign-up changes its bucket: it gives its share back.
    if (outcome != Outcome::Undecided || !beginTransaction())
        return;
    const QByteArray key = digest(client);
    GuessingRules::BucketState state;
    Moment now{};
    bool written = lockBucket(m_connection, signUps, key, state, now);
    if (written) {
        m_rules.finishSignUp(state, outcome, now);
        written = writeBucket(m_connection, signUps, key, state);
    }
    commitOrWarn(written);
}

// Ends the transaction either way. Nobody waits for a result from the finishing methods, so a
// failure is only logged.
void PostgresGuessingThrottle::commitOrWarn(bool written)
{
    if (written && m_connection.execute("COMMIT"))
        return;
    // Logged before the ROLLBACK, whose own failure could replace the text in problem().
    qWarning("the guessing throttle missed a try: %s", qUtf8Printable(m_connection.problem()));
    m_connection.execute("ROLLBACK");
}

// Now and then, keys that hold nothing more go.
void PostgresGuessingThrottle::dropStaleNowAndThen()
{
    // True for 255 calls of 256: the low eight bits are zero at 256, 512 and so on. The unsigned
    // counter wraps to 0, itself a multiple of 256, so the rhythm holds.
    if ((++m_begun & 0xff) != 0)
        return;
    const GuessingLimits& limits = m_rules.limits();
    // A pair goes only when both halves hold: no try still counts as under way, and no failure is
    // still remembered. With a longestTry of 60, a try begun at 1000 stops protecting its row at
    // 1060. Outside a transaction each DELETE commits by itself, and one that fails just leaves
    // its rows for a later sweep.
    m_connection.execute(
        "DELETE FROM sign_in_pairs WHERE"
        " (in_flight = 0 OR in_flight_since <= extract(epoch FROM clock_timestamp()) - $1) AND"
        " (failures = 0 OR last_failure <= extract(epoch FROM clock_timestamp()) - $2)",
        {QByteArray::number(qint64(limits.longestTry.count())),
         QByteArray::number(qint64(limits.forgetAfter.count()))});
    for (const BucketTable* table : {&ceilings, &addresses, &signUps})
        m_connection.execute(table->dropStale);
}

} // namespace server
