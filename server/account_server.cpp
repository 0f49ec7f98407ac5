// SPDX-License-Identifier: MIT

#include "server/account_server.h"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace server {

namespace net = boost::asio;
using boost::beast::error_code;

namespace {

QByteArray addressOf(const net::ip::tcp::socket& socket)
{
    error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    return error ? QByteArrayLiteral("-")
                 : QByteArray::fromStdString(endpoint.address().to_string());
}

std::vector<std::unique_ptr<NetworkLoop>> makeLoops(int count, const TlsContext& tls,
                                                    RequestHandler& handler, HashingPool& pool,
                                                    RequestLog& log,
                                                    const ConnectionDeadlines& deadlines)
{
    std::vector<std::unique_ptr<NetworkLoop>> loops;
    for (int i = 0; i < std::max(1, count); ++i)
        loops.push_back(std::make_unique<NetworkLoop>(tls, handler, pool, log, deadlines));
    return loops;
}

} // namespace

AccountServer::AccountServer(TlsContext& tls, RequestHandler& handler, HashingPool& pool,
                             int maxConnections, int maxConnectionsPerClient, int networkThreads,
                             const ConnectionDeadlines& deadlines,
                             RequestLog::Clock::duration logWindow)
    : m_tls(tls), m_deadlines(deadlines), m_caps(maxConnections, maxConnectionsPerClient),
      m_log(&NetworkLoop::logOnThisThread, logWindow),
      m_loops(makeLoops(networkThreads, tls, handler, pool, m_log, m_deadlines)),
      m_io(m_loops.front()->io())
{}

bool AccountServer::listen(const QByteArray& address, int port, QString& problem)
{
    error_code error;
    const auto ip = net::ip::make_address(address.toStdString(), error);
    const net::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    const auto fail = [&](const char* what) {
        problem = QStringLiteral("cannot %1 %2:%3: %4")
                      .arg(QLatin1StringView(what), QString::fromLatin1(address))
                      .arg(port)
                      .arg(QString::fromStdString(error.message()));
        return false;
    };
    if (error)
        return fail("listen on");
    m_acceptor.open(endpoint.protocol(), error);
    if (!error) {
        m_acceptor.set_option(net::socket_base::reuse_address(true), error);
        if (ip.is_v6())
            m_acceptor.set_option(net::ip::v6_only(true), error);
        m_acceptor.bind(endpoint, error);
    }
    if (!error)
        m_acceptor.listen(net::socket_base::max_listen_connections, error);
    return error ? fail("listen on") : true;
}

QByteArray AccountServer::listeningOn() const
{
    error_code error;
    const auto endpoint = m_acceptor.local_endpoint(error);
    const QByteArray address = QByteArray::fromStdString(endpoint.address().to_string());
    const QByteArray port = QByteArray::number(endpoint.port());
    return endpoint.address().is_v6() ? '[' + address + "]:" + port : address + ':' + port;
}

void AccountServer::run()
{
    waitForSignal();
    accept();
    summariseLogOnTime();
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < m_loops.size(); ++i) {
        others.emplace_back([loop = m_loops[i].get()] {
            pthread_setname_np(pthread_self(), "network");
            loop->run();
        });
    }
    m_loops.front()->run();
    for (std::thread& thread : others)
        thread.join();
    // Whatever the last turn of each loop left, then what the last windows
    // counted, stopped short: nothing said is lost at exit.
    for (const auto& loop : m_loops)
        loop->flushLog();
    m_log.endAll(std::chrono::steady_clock::now());
}

// A flood that stops is summarised within a second of its window's end, not
// only when the next request comes, which may be hours later.
void AccountServer::summariseLogOnTime()
{
    m_logTick.expires_after(std::chrono::seconds(1));
    m_logTick.async_wait([this](error_code error) {
        if (error || !m_acceptor.is_open())
            return;
        m_log.endWindows(std::chrono::steady_clock::now());
        summariseLogOnTime();
    });
}

// Once stopping, no signal is waited for, so that the loop can end; the set
// still holds them, so a SIGHUP then is swallowed, never the default end.
void AccountServer::waitForSignal()
{
    m_signals.async_wait([this](error_code error, int signal) {
        if (error)
            return;
        if (signal != SIGHUP)
            return stop();
        reloadCertificate();
        waitForSignal();
    });
}

// What a certificate renewal sends. A pair that cannot be used is refused
// whole and the old one goes on serving, so a renewal half written, or a
// key that does not match, never takes the server off the air.
void AccountServer::reloadCertificate()
{
    m_loops.front()->flushLog();
    QString problem;
    if (m_tls.reload(problem)) {
        std::fprintf(stderr, "reloaded the certificate %s and its private key, valid until %s\n",
                     qUtf8Printable(m_tls.certificatePath()), qUtf8Printable(m_tls.validUntil()));
    } else {
        std::fprintf(stderr,
                     "the certificate was not reloaded, the one before is still served: %s\n",
                     qUtf8Printable(problem.simplified()));
    }
}

NetworkLoop& AccountServer::nextLoop()
{
    NetworkLoop& loop = *m_loops[m_next];
    m_next = (m_next + 1) % m_loops.size();
    return loop;
}

// Each connection is accepted straight onto the loop that will serve it, in
// turn, so the threads share the connections evenly whatever their clients.
void AccountServer::accept()
{
    NetworkLoop& loop = nextLoop();
    m_acceptor.async_accept(loop.io(),
                            [this, &loop](error_code error, net::ip::tcp::socket socket) {
                                onAccepted(error, std::move(socket), loop);
                            });
}

void AccountServer::onAccepted(error_code error, net::ip::tcp::socket socket, NetworkLoop& loop)
{
    if (error == net::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (error) {
        // Out of file descriptors, most likely: wait a little rather than
        // spin, and let connections close meanwhile.
        m_loops.front()->flushLog();
        std::fprintf(stderr, "accepting a connection failed: %s\n", error.message().c_str());
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([this](error_code waited) {
            if (!waited)
                accept();
        });
        return;
    }
    // Over a cap the socket closes at once, unread and before any TLS: a
    // flood of connections costs a file descriptor for a moment and nothing
    // more, and one client's flood leaves the others their room.
    const QByteArray client = addressOf(socket);
    if (std::optional<ConnectionCaps::Slot> slot = m_caps.take(client))
        loop.serve(std::move(socket), client, std::move(*slot));
    accept();
}

void AccountServer::stop()
{
    error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    m_logTick.cancel();
    m_stopDeadline.expires_after(m_deadlines.stop);
    m_stopDeadline.async_wait([this](error_code error) {
        if (error)
            return;
        for (const auto& loop : m_loops)
            loop->abandon();
    });
    m_draining = m_loops.size();
    for (const auto& loop : m_loops) {
        loop->stop([this] {
            net::post(m_io, [this] {
                if (--m_draining == 0)
                    m_stopDeadline.cancel();
            });
        });
    }
}

} // namespace server
