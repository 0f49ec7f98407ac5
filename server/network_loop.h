// SPDX-License-Identifier: MIT

#pragma once

#include "server/batched_log_output.h"
#include "server/connection_caps.h"
#include "server/connection_registry.h"
#include "server/http_connection.h"

#include <QByteArray>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>

namespace server {

// One network thread's event loop and the connections that live on it. A
// connection is handed to a loop as a socket and from then on is made,
// served and ended on that loop's thread alone, so nothing of it is ever
// touched by two threads at once and it needs no lock and no strand. The
// loop runs until the server stops and its last connection is gone.
class NetworkLoop
{
public:
    // `services` without its registry, which is the loop's own.
    NetworkLoop(const TlsContext& tls, RequestHandler& handler, HashingPool& pool, RequestLog& log,
                const ConnectionDeadlines& deadlines);
    ~NetworkLoop();
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    boost::asio::io_context& io() { return m_io; }

    // From any thread: `socket`, whose executor is this loop's, becomes a
    // connection here, unless the server has begun to stop.
    void serve(boost::asio::ip::tcp::socket socket, QByteArray client, ConnectionCaps::Slot slot);
    // Serves on the calling thread until stop() has drained the loop or
    // abandon() ends it.
    void run();
    // From any thread: tells every connection to finish what it has under
    // way; `drained` runs on this loop once none is left.
    void stop(std::function<void()> drained);
    // From any thread: run() returns as soon as it can, whatever is left.
    void abandon() { m_io.stop(); }

    // A log line to the output of the loop that runs the calling thread, or
    // straight to stderr on a thread that runs none.
    static void logOnThisThread(const QByteArray& line);
    // Writes what the loop's output holds; only once run() has returned, or
    // on its own thread.
    void flushLog() { m_logOutput.flush(); }

private:
    // Before the loop: connections still queued in it are let go of, and
    // leave the registry, as it is taken apart.
    ConnectionRegistry m_registry;
    boost::asio::io_context m_io{1};
    // Keeps run() going while the loop has no connection.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_keepRunning;
    // Made after the loop it flushes on, and gone before it.
    BatchedLogOutput m_logOutput{m_io};
    HttpConnection::Services m_services;
};

} // namespace server
