// SPDX-License-Identifier: MIT

#include "server/postgres_schema.h"

#include <array>
#include <cstdio>

namespace server {

namespace {

// Each step runs in one transaction with the record of it, so a step is
// either made whole or not at all. Never change a step that has shipped;
// add one.
constexpr std::array<const char*, 5> steps{
    // The same rows as the embedded store's file: one account per e-mail key,
    // the look keys that sign-up compares (not unique: an import keeps
    // accounts that looked alike before these keys existed), and the rows an
    // upgrade of a file set aside.
    "CREATE TABLE accounts ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name text NOT NULL,"
    " email text NOT NULL,"
    " email_key text NOT NULL UNIQUE,"
    " password_hash text NOT NULL,"
    " look_key text NOT NULL DEFAULT '',"
    " capitals_look_key text NOT NULL DEFAULT '');"
    "CREATE INDEX accounts_by_look_key ON accounts (look_key);"
    "CREATE INDEX accounts_by_capitals_look_key ON accounts (capitals_look_key);"
    "CREATE TABLE displaced_accounts ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " account_id bigint NOT NULL,"
    " name text NOT NULL,"
    " email text NOT NULL,"
    " email_key text NOT NULL,"
    " password_hash text NOT NULL,"
    " kept_account_id bigint NOT NULL,"
    " reason text NOT NULL);"
    "CREATE INDEX displaced_accounts_by_email_key ON displaced_accounts (email_key)",
    // The guessing throttle that every server shares: per account key and per
    // client address, as SHA-256 digests, with times in seconds on the
    // database's clock.
    "CREATE TABLE sign_in_accounts ("
    " account_key text PRIMARY KEY,"
    " failures integer NOT NULL DEFAULT 0,"
    " in_flight integer NOT NULL DEFAULT 0,"
    " in_flight_since double precision NOT NULL DEFAULT 0,"
    " last_failure double precision NOT NULL DEFAULT 0,"
    " next_try double precision NOT NULL DEFAULT 0);"
    "CREATE TABLE sign_in_addresses ("
    " client_key text PRIMARY KEY,"
    " full_at double precision NOT NULL DEFAULT 0)",
    // An account set aside is imported once, however often its file is.
    "CREATE UNIQUE INDEX displaced_accounts_once ON displaced_accounts (email_key, password_hash)",
    // The throttle counts an account's failures per client address (a pair),
    // with a ceiling per account over every address, and sign-ups per
    // address. sign_in_addresses keeps its rows and meaning; sign_in_accounts,
    // the per-account failures of the step before, is left as it was for
    // servers of the earlier version that run on during an upgrade, and this
    // version neither reads nor writes it.
    "CREATE TABLE sign_in_pairs ("
    " pair_key text PRIMARY KEY,"
    " failures integer NOT NULL DEFAULT 0,"
    " in_flight integer NOT NULL DEFAULT 0,"
    " in_flight_since double precision NOT NULL DEFAULT 0,"
    " last_failure double precision NOT NULL DEFAULT 0,"
    " next_try double precision NOT NULL DEFAULT 0);"
    "CREATE TABLE sign_in_ceilings ("
    " account_key text PRIMARY KEY,"
    " full_at double precision NOT NULL DEFAULT 0);"
    "CREATE TABLE sign_up_addresses ("
    " client_key text PRIMARY KEY,"
    " full_at double precision NOT NULL DEFAULT 0)",
    // Password reset links: the newest one per account, by the SHA-256 of its
    // token, with its expiry in seconds since 1970 on the clock of the server
    // that sent it. An account's deletion takes its link with it.
    "CREATE TABLE password_resets ("
    " account_id bigint PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
    " token_hash text NOT NULL UNIQUE,"
    " expires_at bigint NOT NULL)",
};

std::optional<QString> runSteps(PostgresConnection& connection)
{
    if (!connection.execute("CREATE TABLE IF NOT EXISTS quillabee_schema_steps ("
                            " step integer PRIMARY KEY,"
                            " made_at timestamptz NOT NULL DEFAULT now())")) {
        return connection.problem();
    }
    const PostgresResult made =
        connection.run("SELECT coalesce(max(step), 0) FROM quillabee_schema_steps");
    if (!made.ok() || made.rows() != 1) {
        connection.noteFailure(made, "reading the schema's steps");
        return connection.problem();
    }
    const int done = made.value(0, 0).toInt();
    if (done > PostgresSchema::latestStep()) {
        return QStringLiteral("the database's tables are at step %1, which a newer version "
                              "made; this version knows steps up to %2")
            .arg(done)
            .arg(PostgresSchema::latestStep());
    }
    for (int step = done + 1; step <= PostgresSchema::latestStep(); ++step) {
        const bool ok = connection.execute("BEGIN") &&
                        connection.execute(steps.at(std::size_t(step - 1))) &&
                        connection.execute("INSERT INTO quillabee_schema_steps (step) VALUES ($1)",
                                           {QByteArray::number(step)}) &&
                        connection.execute("COMMIT");
        if (!ok) {
            const QString problem = QStringLiteral("making step %1 of the tables: %2")
                                        .arg(step)
                                        .arg(connection.problem());
            connection.execute("ROLLBACK");
            return problem;
        }
        std::fprintf(stderr, "PostgreSQL: made step %d of the tables\n", step);
    }
    return std::nullopt;
}

} // namespace

int PostgresSchema::latestStep()
{
    return int(steps.size());
}

std::optional<QString> PostgresSchema::upgrade(PostgresConnection& connection)
{
    const QList<QByteArray> lock{QByteArray::number(PostgresSchema::upgradeLock)};
    if (!connection.execute("SELECT pg_advisory_lock($1::integer, 1)", lock))
        return connection.problem();
    std::optional<QString> problem = runSteps(connection);
    connection.execute("SELECT pg_advisory_unlock($1::integer, 1)", lock);
    return problem;
}

} // namespace server
