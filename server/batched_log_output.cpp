// SPDX-License-Identifier: MIT

#include "server/batched_log_output.h"

#include <boost/asio/post.hpp>
#include <cstdio>

namespace server {

BatchedLogOutput::BatchedLogOutput(boost::asio::io_context& io) : m_io(io) {}

BatchedLogOutput::~BatchedLogOutput()
{
    flush();
}

void BatchedLogOutput::add(const QByteArray& line)
{
    m_held += line;
    m_held += '\n';
    if (m_held.size() >= mostHeld)
        return flush();
    if (m_flushPosted)
        return;
    // Posted from a handler, it runs after the handlers that were ready in
    // the same turn, whose lines it takes along.
    m_flushPosted = true;
    boost::asio::post(m_io, [this] {
        m_flushPosted = false;
        flush();
    });
}

void BatchedLogOutput::flush()
{
    if (m_held.isEmpty())
        return;
    // stderr is unbuffered: one call, one write.
    std::fwrite(m_held.constData(), 1, std::size_t(m_held.size()), stderr);
    // Kept for the next turn's lines.
    m_held.resize(0);
}

} // namespace server
