// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <utility>

namespace server {

// A TLS connection on a TCP socket, as an asynchronous stream that
// Boost.Beast reads and writes HTTP on. OpenSSL does all of TLS and writes
// the socket itself; what it reads comes from a small buffer of the
// stream's own, which a plain asynchronous read of the socket fills. Such a
// read costs one system call when the socket has something, and none to
// wait: waiting for the socket to be readable, by contrast, re-arms it with
// the kernel every time (an epoll_ctl for every request). Unlike Asio's own
// TLS stream, which keeps four buffers of 17 KiB for every connection, an
// idle connection here holds only that small buffer, OpenSSL's own being
// given back (SSL_MODE_RELEASE_BUFFERS), which is what lets a server keep
// thousands of keep-alive connections open cheaply.
class TlsStream
{
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    // Takes `ssl`, a new server-side session, or null when none could be
    // made (every operation then fails).
    TlsStream(boost::asio::ip::tcp::socket socket, SSL* ssl)
        : m_socket(std::move(socket)), m_ssl(ssl)
    {
        boost::beast::error_code ignored;
        m_socket.non_blocking(true, ignored);
        // Every write is a whole record, most often a whole answer: holding
        // it back to gather more only waits for the peer's delayed
        // acknowledgement of the last one, 40 ms on the first answer after a
        // handshake.
        m_socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        BIO* in = m_ssl ? BIO_new(inboundMethod()) : nullptr;
        BIO* out = in ? BIO_new_socket(int(m_socket.native_handle()), BIO_NOCLOSE) : nullptr;
        if (!out) {
            BIO_free(in);
            m_ssl.reset();
            return;
        }
        BIO_set_data(in, this);
        BIO_set_init(in, 1);
        SSL_set_bio(m_ssl.get(), in, out);
        SSL_set_accept_state(m_ssl.get());
    }
    // OpenSSL holds on to this stream's address.
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() { return m_socket.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return m_socket; }
    // Bytes read off the socket that no one has used yet: in this stream's
    // buffer, or in OpenSSL's, decrypted or not. The socket will not tell
    // of them again.
    bool hasPending() const
    {
        return m_inboundBegin < m_inboundEnd || (m_ssl && SSL_has_pending(m_ssl.get()) == 1);
    }

    // Completes once bytes have come from the peer (or it has gone), having
    // read them into this stream's buffer: how a connection waits for its
    // first byte and for its next request.
    template <typename Handler> void async_fill(Handler&& handler)
    {
        if (hasPending() || m_peerGone)
            return boost::asio::post(m_socket.get_executor(),
                                     [handler = std::forward<Handler>(handler)]() mutable {
                                         handler(boost::beast::error_code{});
                                     });
        fill([handler = std::forward<Handler>(handler)](boost::beast::error_code error) mutable {
            handler(error);
        });
    }

    template <typename Handler> void async_handshake(Handler&& handler)
    {
        start(Step::Handshake, Fixed{},
              [handler = std::forward<Handler>(handler)](boost::beast::error_code error,
                                                         std::size_t) mutable { handler(error); });
    }

    template <typename MutableBuffers, typename Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) ->
        typename boost::asio::async_result<std::decay_t<Handler>,
                                           void(boost::beast::error_code, std::size_t)>::return_type
    {
        return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
            [this](auto completion, const MutableBuffers& destination) {
                const boost::asio::mutable_buffer first =
                    *boost::asio::buffer_sequence_begin(destination);
                start(Step::Read, Fixed{first.data(), first.size()}, std::move(completion));
            },
            handler, buffers);
    }

    // Writes the buffers gathered into one, so an answer goes out as one TLS
    // record rather than one for each of its pieces. They are gathered anew
    // at every try, into one buffer that every connection on the thread
    // shares, so no connection holds one of its own: a try that OpenSSL has
    // to repeat gets the same bytes again.
    template <typename ConstBuffers, typename Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) ->
        typename boost::asio::async_result<std::decay_t<Handler>,
                                           void(boost::beast::error_code, std::size_t)>::return_type
    {
        return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
            [this](auto completion, const ConstBuffers& source) {
                start(Step::Write, Gathered<ConstBuffers>{source}, std::move(completion));
            },
            handler, buffers);
    }

    // Ends every wait for good: what is under way, and whatever is started
    // later, fails with operation_aborted, so a deadline cannot slip past an
    // operation that was between two waits when it fell.
    void cancel()
    {
        m_cancelled = true;
        boost::beast::error_code ignored;
        m_socket.cancel(ignored);
    }

    // Says goodbye as TLS asks, without waiting for the peer's goodbye.
    void shutdown()
    {
        if (m_ssl && SSL_is_init_finished(m_ssl.get()))
            SSL_shutdown(m_ssl.get());
    }

private:
    enum class Step { Handshake, Read, Write };
    static constexpr std::size_t maxGathered = 16 * 1024;

    // Where a step's bytes are, asked at every try.
    struct Fixed
    {
        void* data = nullptr;
        std::size_t size = 0;
        boost::asio::mutable_buffer operator()() const { return {data, size}; }
    };
    template <typename ConstBuffers> struct Gathered
    {
        ConstBuffers source;
        boost::asio::mutable_buffer operator()() const
        {
            static thread_local std::string gathered(maxGathered, '\0');
            const std::size_t size =
                boost::asio::buffer_copy(boost::asio::buffer(gathered), source);
            return {gathered.data(), size};
        }
    };
    // Room for an ordinary request, or most clients' first handshake
    // message, as one read: a record that is larger takes a read for each
    // part of it. Every idle connection holds it, so it is kept small.
    static constexpr std::size_t inboundSize = 1024;

    struct SslFree
    {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    // The first try completes through the executor, never inside the call
    // that started it, as Asio's composed operations expect.
    template <typename Bytes, typename Handler> void start(Step step, Bytes bytes, Handler handler)
    {
        boost::asio::post(m_socket.get_executor(), [this, step, bytes = std::move(bytes),
                                                    handler = std::move(handler)]() mutable {
            attempt(step, std::move(bytes), std::move(handler));
        });
    }

    template <typename Bytes, typename Handler>
    void attempt(Step step, Bytes bytes, Handler handler)
    {
        if (m_cancelled || !m_ssl) {
            handler(make_error_code(m_cancelled ? boost::asio::error::operation_aborted
                                                : boost::asio::error::no_memory),
                    std::size_t(0));
            return;
        }
        const boost::asio::mutable_buffer where = bytes();
        void* const data = where.data();
        const std::size_t size = where.size();
        if (step != Step::Handshake && size == 0) {
            handler(boost::beast::error_code{}, std::size_t(0));
            return;
        }
        const int length = size > std::size_t(INT_MAX) ? INT_MAX : int(size);
        ERR_clear_error();
        errno = 0;
        int done = 0;
        switch (step) {
        case Step::Handshake:
            done = SSL_do_handshake(m_ssl.get());
            break;
        case Step::Read:
            done = SSL_read(m_ssl.get(), data, length);
            break;
        case Step::Write:
            done = SSL_write(m_ssl.get(), data, length);
            break;
        }
        if (done > 0) {
            handler(boost::beast::error_code{}, step == Step::Handshake ? 0 : std::size_t(done));
            return;
        }
        const int error = SSL_get_error(m_ssl.get(), done);
        if (error == SSL_ERROR_WANT_READ) {
            fill([this, step, bytes = std::move(bytes),
                  handler = std::move(handler)](boost::beast::error_code filled) mutable {
                if (filled)
                    handler(filled, std::size_t(0));
                else
                    attempt(step, std::move(bytes), std::move(handler));
            });
            return;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            m_socket.async_wait(
                boost::asio::socket_base::wait_write,
                [this, step, bytes = std::move(bytes),
                 handler = std::move(handler)](boost::beast::error_code waited) mutable {
                    if (waited || m_cancelled)
                        handler(waited ? waited
                                       : make_error_code(boost::asio::error::operation_aborted),
                                std::size_t(0));
                    else
                        attempt(step, std::move(bytes), std::move(handler));
                });
            return;
        }
        boost::beast::error_code failure = make_error_code(boost::asio::error::eof);
        if (error == SSL_ERROR_SSL) {
            failure = boost::beast::error_code(int(ERR_get_error()),
                                               boost::asio::error::get_ssl_category());
        } else if (error == SSL_ERROR_SYSCALL && errno != 0) {
            failure = boost::beast::error_code(errno, boost::system::system_category());
        }
        handler(failure, std::size_t(0));
    }

    // Reads what the socket has into the buffer, which OpenSSL has emptied.
    // The peer's end is no failure here: OpenSSL is told of it on its next
    // read, and judges it as it would have on the socket itself.
    template <typename Handler> void fill(Handler handler)
    {
        m_inboundBegin = m_inboundEnd = 0;
        m_socket.async_read_some(boost::asio::buffer(m_inbound),
                                 [this, handler = std::move(handler)](
                                     boost::beast::error_code error, std::size_t received) mutable {
                                     if (!error && m_cancelled)
                                         error =
                                             make_error_code(boost::asio::error::operation_aborted);
                                     if (error == boost::asio::error::eof) {
                                         m_peerGone = true;
                                         error = {};
                                     }
                                     m_inboundEnd = received;
                                     handler(error);
                                 });
    }

    // OpenSSL's input: this stream's buffer, and the socket's end once it
    // has come.
    static BIO_METHOD* inboundMethod()
    {
        static BIO_METHOD* const method = [] {
            BIO_METHOD* made =
                BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillabee inbound");
            BIO_meth_set_read(made, [](BIO* bio, char* to, int most) {
                return static_cast<TlsStream*>(BIO_get_data(bio))->takeInbound(bio, to, most);
            });
            BIO_meth_set_ctrl(made, [](BIO*, int command, long, void*) -> long {
                return command == BIO_CTRL_FLUSH ? 1 : 0;
            });
            return made;
        }();
        return method;
    }

    int takeInbound(BIO* bio, char* to, int most)
    {
        BIO_clear_retry_flags(bio);
        const std::size_t held = m_inboundEnd - m_inboundBegin;
        if (held == 0) {
            if (m_peerGone)
                return 0;
            BIO_set_retry_read(bio);
            return -1;
        }
        const std::size_t taken = std::min(held, std::size_t(std::max(most, 0)));
        std::copy_n(m_inbound.data() + m_inboundBegin, taken, to);
        m_inboundBegin += taken;
        return int(taken);
    }

    boost::asio::ip::tcp::socket m_socket;
    // Freed before the socket closes, so OpenSSL never touches a number that
    // another connection may already have been given.
    std::unique_ptr<SSL, SslFree> m_ssl;
    std::array<char, inboundSize> m_inbound;
    std::size_t m_inboundBegin = 0;
    std::size_t m_inboundEnd = 0;
    bool m_peerGone = false;
    bool m_cancelled = false;
};

} // namespace server
