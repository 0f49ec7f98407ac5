// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <boost/asio/io_context.hpp>

namespace server {

// The request log's lines on their way to stderr, written together: a line
// joins the others of the same turn of its network thread's loop, and they
// all go out in one write once that turn's handlers have run, before any
// answer of the turn is sent and before the thread waits for the network
// again. So a busy server writes many lines a call, and a line is still
// there by the time its answer is, never held while the server idles. What
// is held when the loop has stopped is written by flush(), or at the end.
// A crash loses at most the lines of the turn it happens in. Not
// thread-safe: each network thread has one of its own.
class BatchedLogOutput
{
public:
    // A turn's lines are written at once past this, however the turn goes on.
    static constexpr qsizetype mostHeld = 64 * 1024;

    explicit BatchedLogOutput(boost::asio::io_context& io);
    ~BatchedLogOutput();
    BatchedLogOutput(const BatchedLogOutput&) = delete;
    BatchedLogOutput& operator=(const BatchedLogOutput&) = delete;

    // `line` without its newline.
    void add(const QByteArray& line);
    // Writes what is held now, as before another message on stderr.
    void flush();

private:
    boost::asio::io_context& m_io;
    QByteArray m_held;
    bool m_flushPosted = false;
};

} // namespace server
