// SPDX-License-Identifier: MIT

#include "server/account_server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>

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

} // namespace

AccountServer::AccountServer(TlsContext& tls, RequestHandler& handler, HashingPool& pool,
                             int maxConnections, int maxConnectionsPerClient,
                             const ConnectionDeadlines& deadlines,
                             RequestLog::Clock::duration logWindow)
    : m_tls(tls), m_deadlines(deadlines), m_registry(maxConnections, maxConnectionsPerClient),
      m_log([this](const QByteArray& line) { m_logOutput.add(line); }, logWindow),
      m_services{tls, handler, pool, m_registry, m_log, m_deadlines}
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
    m_io.run();
    // What the last windows counted, stopped short, and whatever the last
    // turn of the loop left: nothing said is lost at exit.
    m_log.endAll(std::chrono::steady_clock::now());
    m_logOutput.flush();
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
    m_logOutput.flush();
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

void AccountServer::accept()
{
    m_acceptor.async_accept([this](error_code error, net::ip::tcp::socket socket) {
        onAccepted(error, std::move(socket));
    });
}

void AccountServer::onAccepted(error_code error, net::ip::tcp::socket socket)
{
    if (error == net::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (error) {
        // Out of file descriptors, most likely: wait a little rather than
        // spin, and let connections close meanwhile.
        m_logOutput.flush();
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
    if (m_registry.hasRoomFor(client))
        std::make_shared<HttpConnection>(std::move(socket), client, m_services)->start();
    accept();
}

void AccountServer::stop()
{
    error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    m_logTick.cancel();
    m_stopDeadline.expires_after(stopTime);
    m_stopDeadline.async_wait([this](error_code error) {
        if (!error)
            m_io.stop();
    });
    m_registry.stopAll([this] { m_stopDeadline.cancel(); });
}

} // namespace server
