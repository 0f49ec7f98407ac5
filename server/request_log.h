// SPDX-License-Identifier: MIT

#pragma once

#include "server/bounded_table.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace server {

// One line per request on stderr, for whoever runs the server: what was
// asked, how it was answered, how long it took and from where. Never a body,
// so never a password, a hash or a key; the query is left out too, as the
// part of a path where secrets end up.
//
// So that one client cannot fill the disk, each client network (an IPv4
// address, an IPv6 /64) has its first linesPerWindow lines of a window
// written; the rest of that window's requests are counted, and one line
// tells them when it ends:
//
//   and 4,211 more requests from 127.0.0.1 in the last 10 s: 4,200 answered 200, 11 answered 503
//
// Every status counts alike, 5xx too, since a client can have 503 at will
// by filling the hashing queue; the summary still tells them apart. A
// summary is written at the first request or endWindows() after its window,
// when the table of windows is full and the oldest makes room, and by
// endAll() at exit: nothing counted goes unsaid. Every network thread
// writes it; its windows are shared, so a client's count is the same however
// its connections are spread.
class RequestLog
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds defaultWindow{10};
    static constexpr int linesPerWindow = 20;
    // Client networks with a window open at once. At about 200 bytes each,
    // a megabyte at most.
    static constexpr std::size_t mostClients = 4096;

    // `output` takes each line without its newline; stderr by default. It
    // is called from every thread that writes, at once too.
    explicit RequestLog(std::function<void(const QByteArray&)> output = writeToStderr,
                        Clock::duration window = defaultWindow);

    static QByteArray line(const QByteArray& method, const QByteArray& target, int status,
                           Clock::duration duration, const QByteArray& client);

    // A request of `client`'s, answered `status`, which the line that
    // `makeLine()` returns tells. It is made only when it is written, so a
    // flood that is only counted costs no line.
    template <typename MakeLine>
    void write(const QByteArray& client, int status, MakeLine&& makeLine, Clock::time_point now)
    {
        bool admitted = false;
        {
            const std::lock_guard lock(m_mutex);
            admitted = admit(client, status, now);
        }
        if (admitted)
            m_output(makeLine());
    }
    // Summarises the windows that have ended by `now`.
    void endWindows(Clock::time_point now);
    // Summarises every window, ended or not, as the server stops.
    void endAll(Clock::time_point now);

    // One call per line: stderr is unbuffered, and a single write of a short
    // line is not interleaved with another thread's.
    static void writeToStderr(const QByteArray& line);

private:
    struct Window
    {
        QByteArray network;
        Clock::time_point started;
        int written = 0;
        qint64 counted = 0;
        std::map<int, qint64> statuses;
    };

    // Whether the request's line is to be written; counts it when not.
    bool admit(const QByteArray& client, int status, Clock::time_point now);
    void endWindowsLocked(Clock::time_point now);
    void summarise(const Window& ended, Clock::duration length);

    const std::function<void(const QByteArray&)> m_output;
    const Clock::duration m_window;
    std::mutex m_mutex;
    // Oldest window first: a window is only ever added at the back.
    BoundedTable<Window> m_windows{mostClients};
};

} // namespace server
