// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace server {

// The answer to one statement: its rows as text, or why it failed.
class PostgresResult
{
public:
    explicit PostgresResult(pg_result* result);

    // Ran to the end (with or without rows).
    bool ok() const;
    // Why it failed, in libpq's words; empty when it did not.
    QString message() const;
    int rows() const;
    QByteArray value(int row, int column) const;

private:
    std::unique_ptr<pg_result, void (*)(pg_result*)> m_result;
};

// One connection to PostgreSQL through libpq, blocking, used by one thread.
// It is made again at the next statement after it was lost, so a server
// recovers by itself once the database is back. Connecting and every
// statement are bounded in time: a database that is down or stalled is an
// error within seconds, never a wait without end.
class PostgresConnection
{
public:
    // `uri` is any libpq connection string or URI; what it leaves out comes
    // from libpq's environment variables (PGHOST, PGUSER, PGPASSFILE…).
    explicit PostgresConnection(QByteArray uri);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Connects when not connected; false with problem() telling why.
    bool connect();

    // A statement with its parameters as text ($1, $2…), on a connection
    // made first if need be. Without a connection, a result that failed.
    PostgresResult run(const char* sql, const QList<QByteArray>& parameters = {});
    // The same for statements whose only news is whether they worked; false
    // with problem() telling why.
    bool execute(const char* sql, const QList<QByteArray>& parameters = {});

    // The last failure, for whoever runs the server: libpq's own words, which
    // never hold a password.
    QString problem() const { return m_problem; }
    void noteFailure(const PostgresResult& result, const char* action);

private:
    QByteArray m_uri;
    pg_conn* m_connection = nullptr;
    QString m_problem;
};

} // namespace server
