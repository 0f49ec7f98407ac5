// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <vector>

// What a load run saw while it was being counted.
struct LoadResult
{
    long answers = 0;  // 200 with the expected body
    long failures = 0; // anything else: a wrong answer, a broken connection
    double seconds = 0;
    std::vector<double> milliseconds; // each answer's latency, where asked for

    double perSecond() const { return seconds > 0 ? double(answers) / seconds : 0; }
    double percentile(double fraction);
};

// HTTPS/1.1 load on 127.0.0.1 from threads of its own, each with its own
// event loop, pinned to processors apart from the server's: Boost.Asio and
// OpenSSL with no verification and no resumption, so that what the client
// spends stays small and every new connection is a full handshake. Every
// run is bounded: it ends after its warm-up and its counted seconds, and
// connections still waiting then are dropped.
class TlsLoad
{
public:
    TlsLoad(std::vector<int> cpus, int threads, QByteArray request, QByteArray expectedBody);

    // Called when counting starts and when it ends, to read the server's
    // processor time over exactly the counted span.
    using Mark = std::function<void()>;

    // `connections` kept open, each sending its next request once the
    // answer to the last has come.
    LoadResult keepAlive(quint16 port, int connections, double seconds, const Mark& atStart,
                         const Mark& atEnd) const;
    // `connections` at once, each making a new connection for every
    // request, closed with a reset once the answer came, so that no
    // TIME_WAIT piles up on either side.
    LoadResult handshakes(quint16 port, int connections, double seconds, const Mark& atStart,
                          const Mark& atEnd) const;
    // `perSecond` requests spread evenly over `connections`, each timed from
    // when it was due, so that a stalled server shows in the latencies.
    LoadResult fixedRate(quint16 port, int connections, double perSecond, double seconds) const;

    // Opens `connections` that each have their handshake and one answer and
    // then say nothing, calls `whileHeld` with how many made it, and closes
    // them all.
    void holdIdle(quint16 port, int connections,
                  const std::function<void(int opened)>& whileHeld) const;

private:
    enum class Mode { KeepAlive, Handshakes, FixedRate };
    LoadResult run(Mode mode, quint16 port, int connections, double perSecond, double seconds,
                   const Mark& atStart, const Mark& atEnd) const;

    std::vector<int> m_cpus;
    int m_threads = 1;
    QByteArray m_request;
    QByteArray m_expectedBody;
};
