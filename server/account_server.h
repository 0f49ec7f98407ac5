// SPDX-License-Identifier: MIT

#pragma once

#include "server/batched_log_output.h"
#include "server/connection_registry.h"
#include "server/http_connection.h"
#include "server/request_log.h"
#include "server/tls_context.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace server {

// The network side of the server, on one thread: it accepts connections up
// to the caps, in all and per client address, serves them, and on SIGTERM or
// SIGINT stops accepting, lets requests under way finish for a while, and
// returns. On SIGHUP it reads the certificate and key again, for the
// connections that come after. Its request log is written here too, on this
// thread alone, a turn of the loop's lines at a time.
class AccountServer
{
public:
    static constexpr std::chrono::seconds stopTime{10};

    AccountServer(TlsContext& tls, RequestHandler& handler, HashingPool& pool, int maxConnections,
                  int maxConnectionsPerClient, const ConnectionDeadlines& deadlines = {},
                  RequestLog::Clock::duration logWindow = RequestLog::defaultWindow);

    // False with a one-line `problem` when the address cannot be listened on.
    bool listen(const QByteArray& address, int port, QString& problem);
    // "127.0.0.1:8443", "[::1]:8443", with the port really taken.
    QByteArray listeningOn() const;

    // Serves until stopped.
    void run();

private:
    void waitForSignal();
    void reloadCertificate();
    void accept();
    void onAccepted(boost::beast::error_code error, boost::asio::ip::tcp::socket socket);
    void stop();
    void summariseLogOnTime();

    TlsContext& m_tls;
    const ConnectionDeadlines m_deadlines;
    ConnectionRegistry m_registry;
    RequestLog m_log;
    boost::asio::io_context m_io{1};
    boost::asio::ip::tcp::acceptor m_acceptor{m_io};
    boost::asio::signal_set m_signals{m_io, SIGINT, SIGTERM, SIGHUP};
    boost::asio::steady_timer m_retry{m_io};
    boost::asio::steady_timer m_stopDeadline{m_io};
    boost::asio::steady_timer m_logTick{m_io};
    // The request log's lines, written together; made after the loop they
    // are flushed on, and gone before it.
    BatchedLogOutput m_logOutput{m_io};
    HttpConnection::Services m_services;
};

} // namespace server
