// SPDX-License-Identifier: MIT

#pragma once

#include "server/connection_caps.h"
#include "server/connection_deadlines.h"
#include "server/network_loop.h"
#include "server/request_log.h"
#include "server/tls_context.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace server {

// The network side of the server, on `networkThreads` threads, each running
// a NetworkLoop: the thread that calls run() is the first, and it alone
// accepts, takes signals and keeps the log's clock. It accepts connections up
// to the caps, in all and per client address, and hands each to the next
// loop in turn, where it lives until it closes. On SIGTERM or SIGINT it stops
// accepting, lets requests under way finish for a while, and returns. On
// SIGHUP it reads the certificate and key again, for the connections that
// come after. Each loop writes its request log lines a turn of its own at a
// time.
class AccountServer
{
public:
    AccountServer(TlsContext& tls, RequestHandler& handler, HashingPool& pool, int maxConnections,
                  int maxConnectionsPerClient, int networkThreads = 1,
                  const ConnectionDeadlines& deadlines = {},
                  RequestLog::Clock::duration logWindow = RequestLog::defaultWindow);

    // False with a one-line `problem` when the address cannot be listened on.
    bool listen(const QByteArray& address, int port, QString& problem);
    // "127.0.0.1:8443", "[::1]:8443", with the port really taken.
    QByteArray listeningOn() const;

    // Serves until stopped, and returns once every network thread has ended.
    void run();

private:
    void waitForSignal();
    void reloadCertificate();
    void accept();
    void onAccepted(boost::beast::error_code error, boost::asio::ip::tcp::socket socket,
                    NetworkLoop& loop);
    void stop();
    void summariseLogOnTime();

    NetworkLoop& nextLoop();

    TlsContext& m_tls;
    const ConnectionDeadlines m_deadlines;
    // Before the loops: a slot still queued in one gives its room back as
    // the loop is taken apart.
    ConnectionCaps m_caps;
    RequestLog m_log;
    // The first is the one that run()'s caller runs.
    std::vector<std::unique_ptr<NetworkLoop>> m_loops;
    std::size_t m_next = 0;
    // Loops that have not yet drained, once stopping.
    std::size_t m_draining = 0;
    boost::asio::io_context& m_io;
    boost::asio::ip::tcp::acceptor m_acceptor{m_io};
    boost::asio::signal_set m_signals{m_io, SIGINT, SIGTERM, SIGHUP};
    boost::asio::steady_timer m_retry{m_io};
    boost::asio::steady_timer m_stopDeadline{m_io};
    boost::asio::steady_timer m_logTick{m_io};
};

} // namespace server
