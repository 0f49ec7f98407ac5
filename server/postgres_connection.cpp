// SPDX-License-Identifier: MIT

#include "server/postgres_connection.h"

#include <libpq-fe.h>
#include <vector>

namespace server {

PostgresResult::PostgresResult(pg_result* result) : m_result(result, &PQclear) {}

bool PostgresResult::ok() const
{
    const ExecStatusType status = m_result ? PQresultStatus(m_result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QString PostgresResult::message() const
{
    return m_result ? QString::fromUtf8(PQresultErrorMessage(m_result.get())).simplified()
                    : QString();
}

int PostgresResult::rows() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

QByteArray PostgresResult::value(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column),
                      PQgetlength(m_result.get(), row, column));
}

PostgresConnection::PostgresConnection(QByteArray uri) : m_uri(std::move(uri)) {}

PostgresConnection::~PostgresConnection()
{
    if (m_connection)
        PQfinish(m_connection);
}

bool PostgresConnection::connect()
{
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK)
        return true;
    if (m_connection)
        PQfinish(m_connection);
    // Ahead of the URI, which may say otherwise: a host that does not answer
    // is given up after 5 s, and a connection whose packets go unanswered
    // after 10 s.
    const char* const keywords[] = {"connect_timeout", "tcp_user_timeout", "application_name",
                                    "dbname", nullptr};
    const char* const values[] = {"5", "10000", "quillabee-account-server", m_uri.constData(),
                                  nullptr};
    m_connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(m_connection) != CONNECTION_OK) {
        m_problem = QStringLiteral("cannot connect to PostgreSQL: %1")
                        .arg(QString::fromUtf8(PQerrorMessage(m_connection)).simplified());
        PQfinish(m_connection);
        m_connection = nullptr;
        return false;
    }
    // Notices ("relation … already exists, skipping") are not for the log.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
    // An account answered 201 is on disk whatever the database's default,
    // and no statement runs for ever.
    const PostgresResult set(PQexec(m_connection, "SET synchronous_commit = on;"
                                                  " SET statement_timeout = '10s';"
                                                  " SET lock_timeout = '10s'"));
    if (!set.ok()) {
        noteFailure(set, "setting up the connection");
        PQfinish(m_connection);
        m_connection = nullptr;
        return false;
    }
    return true;
}

PostgresResult PostgresConnection::run(const char* sql, const QList<QByteArray>& parameters)
{
    if (!connect())
        return PostgresResult(nullptr);
    std::vector<const char*> values;
    values.reserve(std::size_t(parameters.size()));
    for (const QByteArray& parameter : parameters)
        values.push_back(parameter.constData());
    const auto send = [&] {
        // Several statements in one string go only without parameters.
        if (values.empty())
            return PostgresResult(PQexec(m_connection, sql));
        return PostgresResult(PQexecParams(m_connection, sql, int(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, 0));
    };
    // A connection that the database dropped (it restarted) is found dead
    // only when used. Outside a transaction the statement is sent once more
    // on a new one: each that is sent so is a BEGIN or one that may run
    // twice.
    const bool outsideTransaction = PQtransactionStatus(m_connection) == PQTRANS_IDLE;
    PostgresResult result = send();
    if (!result.ok() && outsideTransaction && PQstatus(m_connection) == CONNECTION_BAD && connect())
        result = send();
    return result;
}

bool PostgresConnection::execute(const char* sql, const QList<QByteArray>& parameters)
{
    const PostgresResult result = run(sql, parameters);
    if (!result.ok())
        noteFailure(result, "a statement");
    return result.ok();
}

void PostgresConnection::noteFailure(const PostgresResult& result, const char* action)
{
    // Without a connection, connect() has said why already.
    if (!m_connection)
        return;
    QString why = result.message();
    if (why.isEmpty())
        why = QString::fromUtf8(PQerrorMessage(m_connection)).simplified();
    m_problem = QStringLiteral("PostgreSQL failed %1: %2").arg(QLatin1StringView(action), why);
}

} // namespace server
