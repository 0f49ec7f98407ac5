// SPDX-License-Identifier: MIT

#pragma once

#include "server/connection_caps.h"
#include "server/connection_deadlines.h"
#include "server/http_answer.h"
#include "server/tls_stream.h"

#include <QByteArray>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace server {

class ConnectionRegistry;
class HashingPool;
class RequestHandler;
class RequestLog;
class TlsContext;

// One client's TLS connection: requests one after another (HTTP/1.1
// keep-alive), each read within its limits and deadlines, answered by the
// request handler, at once or after a hashing worker has run its job. While
// it waits for the next request it holds no buffer, no parser and no answer.
// It is made, served and let go of on one network thread, the one whose loop
// runs its socket's executor; only a hashing worker's job, which holds it
// without touching it, and the answer it posts back, cross to another.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    struct Services
    {
        // New connections are made with what it holds at the time.
        const TlsContext& tls;
        RequestHandler& handler;
        HashingPool& pool;
        // The connections of this one's network thread.
        ConnectionRegistry& registry;
        RequestLog& log;
        const ConnectionDeadlines& deadlines;
    };

    // `client` is the peer's address as text, as the log and the caps name
    // it; `slot`, its room under the caps, held until it is let go of.
    HttpConnection(boost::asio::ip::tcp::socket socket, const QByteArray& client,
                   ConnectionCaps::Slot slot, const Services& services);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();
    // The server is stopping: an idle connection closes now, a busy one once
    // it has answered.
    void stop();

private:
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void onFirstByte(boost::beast::error_code error);
    void onHandshake(boost::beast::error_code error);
    void waitForRequest();
    void onReadable(boost::beast::error_code error);
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void onBody(boost::beast::error_code error);
    void failed(boost::beast::error_code error);
    void dispatch();
    void send(HttpAnswer answer, bool lastOfConnection = false);
    void onWritten(boost::beast::error_code error, bool keepAlive);
    void close();
    void lingerThenClose();
    void discardUntilClosed();
    void arm(std::chrono::steady_clock::duration time);

    Services m_services;
    QByteArray m_client;
    ConnectionCaps::Slot m_slot;
    TlsStream m_stream;
    boost::asio::steady_timer m_deadline;
    unsigned m_deadlineGeneration = 0;
    boost::beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    std::optional<Response> m_response;
    QByteArray m_method;
    QByteArray m_target;
    std::chrono::steady_clock::time_point m_opened{};
    std::chrono::steady_clock::time_point m_requestStarted{};
    bool m_idle = false;
    bool m_closed = false;
};

} // namespace server
