// SPDX-License-Identifier: MIT

#include "server/http_connection.h"

#include "server/connection_registry.h"
#include "server/hashing_pool.h"
#include "server/request_framing.h"
#include "server/request_handler.h"
#include "server/request_log.h"
#include "server/tls_context.h"

#include <sodium.h>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace server {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::beast::error_code;

namespace {

bool isHttpError(const error_code& error)
{
    return error.category() == make_error_code(http::error::bad_method).category();
}

} // namespace

HttpConnection::HttpConnection(net::ip::tcp::socket socket, const QByteArray& client,
                               ConnectionCaps::Slot slot, const Services& services)
    : m_services(services), m_client(client), m_slot(std::move(slot)),
      m_stream(std::move(socket), services.tls.newSession()), m_deadline(m_stream.get_executor())
{
    m_services.registry.add(this);
}

HttpConnection::~HttpConnection()
{
    m_services.registry.remove(this);
}

void HttpConnection::start()
{
    // Waiting for the first byte counts as idle: a stop closes it at once.
    m_opened = std::chrono::steady_clock::now();
    m_idle = true;
    arm(m_services.deadlines.firstByte);
    m_stream.async_fill(
        boost::beast::bind_front_handler(&HttpConnection::onFirstByte, shared_from_this()));
}

void HttpConnection::onFirstByte(error_code error)
{
    m_idle = false;
    if (error || m_services.registry.stopping())
        return close();
    arm(m_services.deadlines.handshake - (std::chrono::steady_clock::now() - m_opened));
    m_stream.async_handshake(
        boost::beast::bind_front_handler(&HttpConnection::onHandshake, shared_from_this()));
}

void HttpConnection::stop()
{
    if (m_idle)
        m_stream.cancel();
}

// A deadline that falls cancels whatever the connection waits for; the
// generation tells a deadline that fell from one that was since moved.
void HttpConnection::arm(std::chrono::steady_clock::duration time)
{
    const unsigned generation = ++m_deadlineGeneration;
    m_deadline.expires_after(time);
    m_deadline.async_wait([weak = weak_from_this(), generation](error_code error) {
        const auto self = weak.lock();
        if (!error && self && self->m_deadlineGeneration == generation)
            self->m_stream.cancel();
    });
}

void HttpConnection::onHandshake(error_code error)
{
    if (error)
        return close();
    waitForRequest();
}

void HttpConnection::waitForRequest()
{
    m_parser.reset();
    m_response.reset();
    if (m_services.registry.stopping())
        return close();
    if (m_buffer.size() > 0 || m_stream.hasPending())
        return readHeader();
    // Nothing of the next request yet: give its memory back while the
    // client thinks, and wait for its next bytes alone.
    m_buffer.shrink_to_fit();
    m_idle = true;
    arm(m_services.deadlines.idle);
    m_stream.async_fill(
        boost::beast::bind_front_handler(&HttpConnection::onReadable, shared_from_this()));
}

void HttpConnection::onReadable(error_code error)
{
    m_idle = false;
    if (error || m_services.registry.stopping())
        return close();
    readHeader();
}

void HttpConnection::readHeader()
{
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(RequestHandler::maxHeaderBytes));
    m_parser->body_limit(std::uint64_t(RequestHandler::maxBodyBytes));
    m_method.clear();
    m_target.clear();
    m_requestStarted = std::chrono::steady_clock::now();
    arm(m_services.deadlines.header);
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](error_code error, std::size_t) { self->onHeader(error); });
}

void HttpConnection::onHeader(error_code error)
{
    if (error)
        return failed(error);
    const auto& request = m_parser->get();
    m_method = QByteArray::fromStdString(std::string(request.method_string()));
    m_target = QByteArray::fromStdString(std::string(request.target()));
    // Before a byte of the body is read: where a request ends that this
    // refuses is unknown, and what follows it is never read as a request.
    if (!RequestFraming::isSound(request))
        return send(RequestHandler::malformed(), true);
    if (m_parser->is_done())
        return dispatch();
    arm(m_services.deadlines.body);
    http::async_read(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](error_code code, std::size_t) { self->onBody(code); });
}

void HttpConnection::onBody(error_code error)
{
    if (error)
        return failed(error);
    dispatch();
}

// A request that could not be read whole is answered when the client can
// still read an answer, and the connection closed, since where the next
// request would start is unknown.
void HttpConnection::failed(error_code error)
{
    if (error == http::error::header_limit)
        return send(RequestHandler::headersTooLarge(), true);
    if (error == http::error::body_limit)
        return send(RequestHandler::bodyTooLarge(), true);
    if (isHttpError(error) && error != http::error::end_of_stream &&
        error != http::error::partial_message)
        return send(RequestHandler::malformed(), true);
    close();
}

void HttpConnection::dispatch()
{
    m_deadline.cancel();
    const auto& message = m_parser->get();
    HttpRequest request;
    request.method = m_method;
    request.target = m_target;
    request.contentType =
        QByteArray::fromStdString(std::string(message[http::field::content_type]));
    request.hasContentLength = message.find(http::field::content_length) != message.end();
    request.body = QByteArray(message.body().data(), qsizetype(message.body().size()));
    request.clientAddress = m_client;

    auto outcome = m_services.handler.handle(request);
    // The body may hold a password; the job keeps its own copy, wiped when
    // it is done.
    sodium_memzero(request.body.data(), std::size_t(request.body.size()));
    sodium_memzero(m_parser->get().body().data(), m_parser->get().body().size());
    // A request without a length that needed one may have come with a body
    // all the same, whose end is unknown: its connection ends with the answer.
    if (auto* answer = std::get_if<HttpAnswer>(&outcome))
        return send(std::move(*answer), answer->status == 411);

    auto job = std::make_shared<HashingJob>(std::get<HashingJob>(std::move(outcome)));
    if (auto early = m_services.handler.answerAtOnce(*job)) {
        // The answer does not wait for the job, nor tell whether it was
        // queued; the job's own answer goes nowhere. So the job holds the
        // handler and not the connection: the client may close before it
        // runs, and the last hold on a connection must never be let go of on
        // a hashing worker, away from its network thread.
        RequestHandler& handler = m_services.handler;
        if (!m_services.pool.submit(
                [&handler, job](WorkerStore& store) { handler.complete(*job, store); })) {
            m_services.handler.refuseBusy(*job);
            qWarning("a password reset request was dropped: every hashing slot and the queue "
                     "are full");
        }
        return send(std::move(*early));
    }
    const bool queued =
        m_services.pool.submit([self = shared_from_this(), job](WorkerStore& store) mutable {
            HttpAnswer answer = self->m_services.handler.complete(*job, store);
            const auto executor = self->m_stream.get_executor();
            // Handed over whole, so the connection is only ever touched, and
            // let go of, on the network thread.
            net::post(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
                self->send(std::move(answer));
            });
        });
    if (!queued)
        send(m_services.handler.refuseBusy(*job));
}

void HttpConnection::send(HttpAnswer answer, bool lastOfConnection)
{
    const bool keepAlive = !lastOfConnection && m_parser && m_parser->is_done() &&
                           m_parser->get().keep_alive() && !m_services.registry.stopping();
    // HTTP/1.1 always, the one version served, so that a refused HTTP/1.0
    // request is told Connection: close in so many words.
    m_response.emplace(http::status(answer.status), 11);
    for (const auto& [name, value] : std::as_const(answer.headers)) {
        m_response->set(std::string_view(name.constData(), std::size_t(name.size())),
                        std::string_view(value.constData(), std::size_t(value.size())));
    }
    m_response->body().assign(answer.body.constData(), std::size_t(answer.body.size()));
    m_response->keep_alive(keepAlive);
    m_response->prepare_payload();
    // An answer to HEAD says how long its body would be, and sends none.
    if (m_method == "HEAD") {
        const std::size_t length = m_response->body().size();
        m_response->body().clear();
        m_response->content_length(length);
    }
    const auto now = std::chrono::steady_clock::now();
    m_services.log.write(
        m_client, answer.status,
        [&] {
            return RequestLog::line(m_method, m_target, answer.status, now - m_requestStarted,
                                    m_client);
        },
        now);
    m_parser.reset();
    arm(m_services.deadlines.write);
    http::async_write(m_stream, *m_response,
                      [self = shared_from_this(), keepAlive](error_code error, std::size_t) {
                          self->onWritten(error, keepAlive);
                      });
}

void HttpConnection::onWritten(error_code error, bool keepAlive)
{
    m_response.reset();
    if (error)
        return close();
    if (!keepAlive)
        return lingerThenClose();
    waitForRequest();
}

void HttpConnection::lingerThenClose()
{
    m_closed = true;
    m_stream.shutdown();
    error_code ignored;
    m_stream.socket().shutdown(net::socket_base::shutdown_send, ignored);
    arm(m_services.deadlines.linger);
    discardUntilClosed();
}

void HttpConnection::discardUntilClosed()
{
    // Whatever arrives is dropped unread, so every lingering connection of
    // a network thread can share one buffer.
    thread_local std::array<char, 4096> dropped;
    m_stream.socket().async_read_some(net::buffer(dropped),
                                      [self = shared_from_this()](error_code error, std::size_t) {
                                          if (!error)
                                              self->discardUntilClosed();
                                          else
                                              self->m_deadline.cancel();
                                      });
}

void HttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idle = false;
    m_deadline.cancel();
    m_stream.shutdown();
    // The last handler that holds the connection lets go of it now, which
    // frees its TLS state and closes the socket.
}

} // namespace server
