// SPDX-License-Identifier: MIT

#include "bench/server/tls_load.h"

#include "bench/server/cpu_pinning.h"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsSocket = asio::ssl::stream<tcp::socket>;

// Sorts the latencies in place, so their order of arrival is lost, and picks one by rank without
// interpolating. `fraction` must lie from 0 to 1. The rank is rounded down: 0.99 of 200 values is
// 0.99 * 199 = 197.01, so index 197. Without latencies, as after keepAlive(), it gives 0.
double LoadResult::percentile(double fraction)
{
    if (milliseconds.empty())
        return 0;
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds[std::size_t(fraction * double(milliseconds.size() - 1))];
}

namespace {

// One context serves all the connections of a loop. A server that cannot speak TLS 1.3 fails the
// handshake, which the connection's coroutine sees as an exception.
asio::ssl::context clientContext()
{
    asio::ssl::context context(asio::ssl::context::tls_client);
    SSL_CTX* const ctx = context.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    context.set_verify_mode(asio::ssl::verify_none);
    return context;
}

// Where one answer ends in `bytes`, or 0 while it is not all there.
std::size_t answerEnd(std::string_view bytes, std::size_t& bodyStart, std::size_t& bodyLength)
{
    const std::size_t headerEnd = bytes.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        return 0;
    // With 80 bytes of headers and a content-length of 15, the body starts at 84 and the answer
    // ends at 99; with 98 bytes received the result is still 0.
    bodyStart = headerEnd + 4;
    bodyLength = 0;
    std::string head(bytes.substr(0, headerEnd));
    // Header names may come in any case, so the search is made on a lowered copy; its offsets are
    // not used for the body.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The leading line break makes the name match only at the start of a header line. It is part
    // of the 17 characters skipped to reach the number. Without the field the body counts as
    // empty.
    const std::size_t field = head.find("\r\ncontent-length:");
    if (field != std::string::npos)
        bodyLength = std::size_t(std::atol(head.c_str() + field + 17));
    return bytes.size() >= bodyStart + bodyLength ? bodyStart + bodyLength : 0;
}

// Everything one event-loop thread shares with the run.
struct Shared
{
    const QByteArray& request;
    const QByteArray& expectedBody;
    tcp::endpoint server;
    const std::atomic<bool>& counting;
    std::atomic<long>& answers;
    std::atomic<long>& failures;
    // Guards `milliseconds`, which the threads of a run all append to; the counters are atomic and
    // need no lock.
    std::mutex& latencyMutex;
    std::vector<double>& milliseconds;
};

// Sends the request and reads its answer; whether it was the one expected.
asio::awaitable<bool> exchange(TlsSocket& socket, const Shared& shared, std::string& received)
{
    // The whole request is written before any reading starts, so a connection has one request
    // under way at a time.
    co_await asio::async_write(
        socket, asio::buffer(shared.request.constData(), std::size_t(shared.request.size())),
        asio::use_awaitable);
    received.clear();
    std::array<char, 4096> chunk{};
    // An answer may come in several pieces, so each read is added to the last and the whole is
    // examined again. A connection closed before the answer is complete makes the read throw,
    // which leaves the loop; false therefore means a complete but wrong answer.
    for (;;) {
        const std::size_t got =
            co_await socket.async_read_some(asio::buffer(chunk), asio::use_awaitable);
        received.append(chunk.data(), got);
        std::size_t bodyStart = 0;
        std::size_t bodyLength = 0;
        if (answerEnd(received, bodyStart, bodyLength) != 0) {
            const std::string_view body(received.data() + bodyStart, bodyLength);
            // The 12 characters cover the version and the status code, whatever reason phrase
            // follows. The body must match in full, length included.
            co_return received.compare(0, 12, "HTTP/1.1 200") == 0 &&
                body == std::string_view(shared.expectedBody.constData(),
                                         std::size_t(shared.expectedBody.size()));
        }
    }
}

// Errors in connecting or in the handshake are thrown to the caller, which decides how they count.
asio::awaitable<void> openConnection(TlsSocket& socket, const Shared& shared)
{
    co_await socket.next_layer().async_connect(shared.server, asio::use_awaitable);
    // Sends small writes at once instead of holding them back until earlier data is acknowledged,
    // which would add waiting to the measured times.
    socket.next_layer().set_option(tcp::no_delay(true));
    co_await socket.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

void count(const Shared& shared, bool good)
{
    // Looked at when an answer is in, not when its request was sent: one sent during the warm-up
    // and answered after it counts.
    if (!shared.counting)
        return;
    if (good)
        ++shared.answers;
    else
        ++shared.failures;
}

// Ends only by an exception. A wrong answer is counted and the connection goes on; a broken
// connection is counted once and not opened again, so the load is lower from then on.
asio::awaitable<void> keepAliveConnection(asio::ssl::context& context, const Shared& shared)
{
    try {
        TlsSocket socket(co_await asio::this_coro::executor, context);
        co_await openConnection(socket, shared);
        std::string received;
        for (;;)
            count(shared, co_await exchange(socket, shared, received));
    } catch (const std::exception&) {
        count(shared, false);
    }
}

asio::awaitable<void> handshakeLoop(asio::ssl::context& context, const Shared& shared)
{
    // Kept outside the loop so that its storage is reused from one connection to the next.
    std::string received;
    for (;;) {
        bool good = false;
        try {
            // Made inside the loop because a TLS stream serves one connection; leaving the block
            // also closes the socket when an exception skipped the close below.
            TlsSocket socket(co_await asio::this_coro::executor, context);
            co_await openConnection(socket, shared);
            good = co_await exchange(socket, shared, received);
            // Closed here, not by the destructor, which would take the
            // linger back off to keep itself from blocking.
            socket.next_layer().set_option(asio::socket_base::linger(true, 0));
            socket.next_layer().close();
        } catch (const std::exception&) {
            // Setting the option or closing can throw after `good` was already set, so it is taken
            // back here.
            good = false;
        }
        count(shared, good);
    }
}

asio::awaitable<void> fixedRateConnection(asio::ssl::context& context, const Shared& shared,
                                          Clock::duration interval, Clock::time_point due)
{
    try {
        TlsSocket socket(co_await asio::this_coro::executor, context);
        co_await openConnection(socket, shared);
        asio::steady_timer timer(socket.get_executor());
        std::string received;
        // The schedule moves by `interval` however late an answer was, and a time already past
        // makes the timer finish at once. With 50 ms between requests and a first answer after 120
        // ms, the second request, due at 50, leaves at 120; answered at 122, it is recorded as 72
        // ms, not 2.
        for (;; due += interval) {
            timer.expires_at(due);
            co_await timer.async_wait(asio::use_awaitable);
            const bool good = co_await exchange(socket, shared, received);
            // Only good answers inside the counted span give a latency, so failures never show in
            // the percentiles.
            if (good && shared.counting) {
                const std::lock_guard lock(shared.latencyMutex);
                shared.milliseconds.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - due).count());
            }
            count(shared, good);
        }
    } catch (const std::exception&) {
        count(shared, false);
    }
}

asio::awaitable<void> idleConnection(asio::ssl::context& context, const Shared& shared)
{
    try {
        TlsSocket socket(co_await asio::this_coro::executor, context);
        co_await openConnection(socket, shared);
        std::string received;
        if (!co_await exchange(socket, shared, received))
            co_return;
        // Added directly, not through count(), and only once the answer is in: holdIdle() waits on
        // this number before it opens more connections.
        ++shared.answers;
        // Waits for a byte that never comes, until the loop is stopped.
        std::array<char, 1> nothing{};
        co_await socket.async_read_some(asio::buffer(nothing), asio::use_awaitable);
    } catch (const std::exception&) {
        ++shared.failures;
    }
}

// Lets connections open and settle before counting starts. It comes on top of the seconds asked
// for: 5 counted seconds make a run of 5.5.
constexpr auto warmUp = std::chrono::milliseconds(500);

} // namespace

// At least one thread, since run() uses the number as its step when it shares out connections.
TlsLoad::TlsLoad(std::vector<int> cpus, int threads, QByteArray request, QByteArray expectedBody)
    : m_cpus(std::move(cpus)), m_threads(std::max(1, threads)), m_request(std::move(request)),
      m_expectedBody(std::move(expectedBody))
{}

LoadResult TlsLoad::keepAlive(quint16 port, int connections, double seconds, const Mark& atStart,
                              const Mark& atEnd) const
{
    return run(Mode::KeepAlive, port, connections, 0, seconds, atStart, atEnd);
}

LoadResult TlsLoad::handshakes(quint16 port, int connections, double seconds, const Mark& atStart,
                               const Mark& atEnd) const
{
    return run(Mode::Handshakes, port, connections, 0, seconds, atStart, atEnd);
}

LoadResult TlsLoad::fixedRate(quint16 port, int connections, double perSecond, double seconds) const
{
    // The empty marks are skipped by run(), which tests each before calling it.
    return run(Mode::FixedRate, port, connections, perSecond, seconds, {}, {});
}

// The calling thread only keeps time and switches `counting`, while the load threads run from the
// start to `end`. The shared state lives in this frame, which is why the threads are joined before
// the result is filled in and returned.
LoadResult TlsLoad::run(Mode mode, quint16 port, int connections, double perSecond, double seconds,
                        const Mark& atStart, const Mark& atEnd) const
{
    std::atomic<bool> counting{false};
    std::atomic<long> answers{0};
    std::atomic<long> failures{0};
    std::mutex latencyMutex;
    LoadResult result;
    const Shared shared{m_request,
                        m_expectedBody,
                        tcp::endpoint(asio::ip::address_v4::loopback(), port),
                        counting,
                        answers,
                        failures,
                        latencyMutex,
                        result.milliseconds};
    const auto start = Clock::now();
    const auto counted =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto end = start + warmUp + counted;
    // Each connection's requests are due `interval` apart, the connections'
    // turns spread evenly across it.
    const auto interval = perSecond > 0
                              ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(double(connections) / perSecond))
                              : Clock::duration();
    std::vector<std::thread> threads;
    for (int t = 0; t < m_threads; ++t) {
        // `t` is copied because the loop changes it while the thread is starting; the rest is
        // captured by reference and outlives the threads.
        threads.emplace_back([&, t] {
            pinThisThread(m_cpus);
            // The context outlives the loop, whose dropped connections use it.
            asio::ssl::context context = clientContext();
            // One loop per thread, so a connection's coroutine stays on one thread and its socket
            // needs no locking.
            asio::io_context loop(1);
            // Deals the connections out in turn: 10 over 3 threads gives 0, 3, 6, 9 to the first,
            // 1, 4, 7 to the second and 2, 5, 8 to the third.
            for (int c = t; c < connections; c += m_threads) {
                switch (mode) {
                case Mode::KeepAlive:
                    asio::co_spawn(loop, keepAliveConnection(context, shared), asio::detached);
                    break;
                case Mode::Handshakes:
                    asio::co_spawn(loop, handshakeLoop(context, shared), asio::detached);
                    break;
                case Mode::FixedRate:
                    asio::co_spawn(loop,
                                   fixedRateConnection(context, shared, interval,
                                                       start + interval * c / connections),
                                   asio::detached);
                    break;
                }
            }
            // Returns at `end` even with connections still waiting; destroying the loop then
            // destroys their suspended coroutines, with no failure counted for them.
            loop.run_until(end);
        });
    }
    std::this_thread::sleep_until(start + warmUp);
    // Called before counting is switched on, so that the time the mark itself takes is not in the
    // counted seconds.
    if (atStart)
        atStart();
    const auto countedFrom = Clock::now();
    counting = true;
    std::this_thread::sleep_until(end);
    counting = false;
    // Measured, not taken from `seconds`, because the sleeps may wake late; taken before atEnd()
    // so that its time stays out.
    result.seconds = std::chrono::duration<double>(Clock::now() - countedFrom).count();
    if (atEnd)
        atEnd();
    // After this no thread can touch the counters or the latencies any more.
    for (auto& thread : threads)
        thread.join();
    result.answers = answers;
    result.failures = failures;
    return result;
}

void TlsLoad::holdIdle(quint16 port, int connections,
                       const std::function<void(int opened)>& whileHeld) const
{
    // Nothing here has a warm-up, so this stays true throughout.
    const std::atomic<bool> counting{true};
    std::atomic<long> answers{0};
    std::atomic<long> failures{0};
    std::mutex latencyMutex;
    std::vector<double> unused;
    const Shared shared{
        m_request,    m_expectedBody, tcp::endpoint(asio::ip::address_v4::loopback(), port),
        counting,     answers,        failures,
        latencyMutex, unused};
    // Declared before the loop so that it is destroyed after it, as the held connections still use
    // it when the loop drops them.
    asio::ssl::context context = clientContext();
    asio::io_context loop(1);
    // Keeps the loop from returning while it has no connection to serve, as before the first batch
    // is added.
    const auto work = asio::make_work_guard(loop);
    std::thread runner([&] {
        pinThisThread(m_cpus);
        // An upper bound, so that the thread ends even if the wait for connections does not go
        // well.
        loop.run_for(std::chrono::seconds(120));
    });
    // A few at a time, so that the server's memory grows by what idle
    // connections keep, not by the buffers of a thousand handshakes at once
    // that its allocator keeps after they are freed.
    constexpr int batch = 16;
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (int opened = 0; opened < connections && Clock::now() < giveUp;) {
        // The last batch may be smaller: 40 connections open as 16, 16 and 8.
        const int more = std::min(batch, connections - opened);
        for (int c = 0; c < more; ++c)
            asio::co_spawn(loop, idleConnection(context, shared), asio::detached);
        opened += more;
        // Each batch has to be settled before the next starts; past the deadline both loops end,
        // and `whileHeld` gets the number answered so far.
        while (answers + failures < opened && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    whileHeld(int(answers));
    // Only after the callback has returned, so that the loop serves the connections while it runs.
    // The sockets close when the loop is destroyed at the end of this function.
    loop.stop();
    runner.join();
}
