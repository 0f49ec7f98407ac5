// SPDX-License-Identifier: MIT

#include "server/postgres_guessing_throttle.h"

#include "server/memory_guessing_throttle.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace server {

namespace {

using Rules = MemoryGuessingThrottle;
using Outcome = GuessingThrottle::Outcome;
using Decision = SharedThrottle::Decision;

// Seconds, as the database's clock gives them.
constexpr double addressInterval = double(Rules::addressRefill.count()) / Rules::addressTries;

QByteArray digest(const QByteArray& key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 6);
}

std::chrono::seconds roundedUp(double wait)
{
    return std::chrono::seconds(std::max(1LL, static_cast<long long>(std::ceil(wait))));
}

struct AccountRow
{
    int failures = 0;
    int inFlight = 0;
    double inFlightSince = 0;
    double lastFailure = 0;
    double nextTry = 0;
    double now = 0;
};

// A crash of the database may lose its last moment of tries, which costs a
// guesser's wait a few tries at most; waiting for the disk at every try would
// cost every player's sign-in two more flushes.
constexpr const char* notWaitingForDisk = "SET LOCAL synchronous_commit = off";

constexpr const char* ensureAccount =
    "INSERT INTO sign_in_accounts (account_key) VALUES ($1) ON CONFLICT DO NOTHING";
constexpr const char* lockAccount =
    "SELECT failures, in_flight, in_flight_since, last_failure, next_try,"
    " extract(epoch FROM clock_timestamp()) FROM sign_in_accounts WHERE account_key = $1"
    " FOR UPDATE";
constexpr const char* writeAccount =
    "UPDATE sign_in_accounts SET failures = $2, in_flight = $3, in_flight_since = $4,"
    " last_failure = $5, next_try = $6 WHERE account_key = $1";
constexpr const char* ensureAddress =
    "INSERT INTO sign_in_addresses (client_key) VALUES ($1) ON CONFLICT DO NOTHING";
constexpr const char* lockAddress =
    "SELECT full_at FROM sign_in_addresses WHERE client_key = $1 FOR UPDATE";
constexpr const char* writeAddress =
    "UPDATE sign_in_addresses SET full_at = $2 WHERE client_key = $1";

std::optional<AccountRow> lockedAccount(PostgresConnection& connection, const QByteArray& key)
{
    if (!connection.execute(ensureAccount, {key}))
        return std::nullopt;
    const PostgresResult result = connection.run(lockAccount, {key});
    if (!result.ok() || result.rows() != 1) {
        connection.noteFailure(result, "reading the guessing throttle");
        return std::nullopt;
    }
    AccountRow row;
    row.failures = result.value(0, 0).toInt();
    row.inFlight = result.value(0, 1).toInt();
    row.inFlightSince = result.value(0, 2).toDouble();
    row.lastFailure = result.value(0, 3).toDouble();
    row.nextTry = result.value(0, 4).toDouble();
    row.now = result.value(0, 5).toDouble();
    // A try that its server never finished, because it was killed.
    if (row.inFlight > 0 &&
        row.now - row.inFlightSince >= double(PostgresGuessingThrottle::longestTry.count()))
        row.inFlight = 0;
    if (row.failures > 0 &&
        row.now - row.lastFailure >= double(std::chrono::seconds(Rules::forgetAfter).count())) {
        row.failures = 0;
        row.nextTry = 0;
    }
    return row;
}

bool writeBack(PostgresConnection& connection, const QByteArray& key, const AccountRow& row)
{
    return connection.execute(
        writeAccount, {key, QByteArray::number(row.failures), QByteArray::number(row.inFlight),
                       number(row.inFlightSince), number(row.lastFailure), number(row.nextTry)});
}

// When the address's bucket is full again, and never before `now`; a new
// address gets its row here.
std::optional<double> lockedAddress(PostgresConnection& connection, const QByteArray& key,
                                    double now)
{
    if (!connection.execute(ensureAddress, {key}))
        return std::nullopt;
    const PostgresResult result = connection.run(lockAddress, {key});
    if (!result.ok() || result.rows() != 1) {
        connection.noteFailure(result, "reading the guessing throttle");
        return std::nullopt;
    }
    return std::max(now, result.value(0, 0).toDouble());
}

} // namespace

PostgresGuessingThrottle::PostgresGuessingThrottle(PostgresConnection& connection)
    : m_connection(connection)
{}

Decision PostgresGuessingThrottle::begin(const QByteArray& account, const QByteArray& client)
{
    if (!m_connection.execute("BEGIN") || !m_connection.execute(notWaitingForDisk))
        return {};
    const Decision decision = decide(digest(account), digest(client));
    if (decision.kind == Decision::Kind::Unavailable || !m_connection.execute("COMMIT")) {
        m_connection.execute("ROLLBACK");
        return {};
    }
    // Now and then, keys with no news for a day go.
    if ((++m_begun & 0xff) == 0) {
        m_connection.execute(
            "DELETE FROM sign_in_accounts WHERE in_flight = 0 AND"
            " (failures = 0 OR last_failure <= extract(epoch FROM clock_timestamp()) - $1)",
            {QByteArray::number(qint64(std::chrono::seconds(Rules::forgetAfter).count()))});
        m_connection.execute("DELETE FROM sign_in_addresses"
                             " WHERE full_at <= extract(epoch FROM clock_timestamp())");
    }
    return decision;
}

Decision PostgresGuessingThrottle::decide(const QByteArray& account, const QByteArray& client)
{
    std::optional<AccountRow> row = lockedAccount(m_connection, account);
    if (!row)
        return {};
    Decision decision{Decision::Kind::Wait, {}};
    const int counted = row->failures + row->inFlight;
    if (row->now < row->nextTry) {
        decision.wait = roundedUp(row->nextTry - row->now);
    } else if (row->inFlight > 0 && counted >= Rules::freeFailures) {
        // Tries already under way count as failures until they are judged.
        decision.wait = std::max(std::chrono::seconds(1), Rules::waitAfter(counted));
    } else {
        const std::optional<double> fullAt = lockedAddress(m_connection, client, row->now);
        if (!fullAt)
            return {};
        const double afterThisTry = *fullAt + addressInterval;
        const double refill = double(Rules::addressRefill.count());
        if (afterThisTry - row->now > refill) {
            decision.wait = roundedUp(afterThisTry - refill - row->now);
        } else {
            if (!m_connection.execute(writeAddress, {client, number(afterThisTry)}))
                return {};
            ++row->inFlight;
            row->inFlightSince = row->now;
            decision = {Decision::Kind::Go, {}};
        }
    }
    if (!writeBack(m_connection, account, *row))
        return {};
    return decision;
}

void PostgresGuessingThrottle::finish(const QByteArray& account, const QByteArray& client,
                                      Outcome outcome)
{
    // Lost, the try stops counting as under way after longestTry, and a
    // failure is not counted: the player is not punished for the database.
    if (!m_connection.execute("BEGIN") || !m_connection.execute(notWaitingForDisk))
        return;
    if (settle(digest(account), digest(client), outcome) && m_connection.execute("COMMIT"))
        return;
    qWarning("the guessing throttle missed a try: %s", qUtf8Printable(m_connection.problem()));
    m_connection.execute("ROLLBACK");
}

bool PostgresGuessingThrottle::settle(const QByteArray& account, const QByteArray& client,
                                      Outcome outcome)
{
    std::optional<AccountRow> row = lockedAccount(m_connection, account);
    if (!row)
        return false;
    row->inFlight = std::max(0, row->inFlight - 1);
    if (outcome != Outcome::Failed) {
        const std::optional<double> fullAt = lockedAddress(m_connection, client, row->now);
        if (!fullAt ||
            !m_connection.execute(writeAddress,
                                  {client, number(std::max(row->now, *fullAt - addressInterval))}))
            return false;
    }
    switch (outcome) {
    case Outcome::Succeeded:
        if (row->inFlight == 0)
            return m_connection.execute("DELETE FROM sign_in_accounts WHERE account_key = $1",
                                        {account});
        row->failures = 0;
        row->nextTry = 0;
        break;
    case Outcome::Failed:
        ++row->failures;
        row->lastFailure = row->now;
        row->nextTry = row->now + double(Rules::waitAfter(row->failures).count());
        break;
    case Outcome::Undecided:
        break;
    }
    return writeBack(m_connection, account, *row);
}

} // namespace server
