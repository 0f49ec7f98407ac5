// SPDX-License-Identifier: MIT

#include "server/network_loop.h"

#include "server/request_log.h"

#include <boost/asio/post.hpp>
#include <memory>
#include <utility>

namespace server {

namespace {

// The loop that the calling thread runs, while it runs one.
thread_local NetworkLoop* runningHere = nullptr;

} // namespace

NetworkLoop::NetworkLoop(const TlsContext& tls, RequestHandler& handler, HashingPool& pool,
                         RequestLog& log, const ConnectionDeadlines& deadlines)
    : m_keepRunning(boost::asio::make_work_guard(m_io)), m_services{tls,        handler, pool,
                                                                    m_registry, log,     deadlines}
{}

// Done before any member goes: connections still queued leave the registry while m_io is taken
// apart, and the callback given to stopAll() would then reset m_keepRunning, already destroyed by
// that time.
NetworkLoop::~NetworkLoop()
{
    m_registry.forgetDrained();
}

void NetworkLoop::serve(boost::asio::ip::tcp::socket socket, QByteArray client,
                        ConnectionCaps::Slot slot)
{
    boost::asio::post(m_io, [this, socket = std::move(socket), client = std::move(client),
                             slot = std::move(slot)]() mutable {
        // Tested on the loop's thread, when the handler runs, as a stop may have come since the
        // post. Returning destroys the captured socket, which closes it.
        if (m_registry.stopping())
            return;
        std::make_shared<HttpConnection>(std::move(socket), client, std::move(slot), m_services)
            ->start();
    });
}

void NetworkLoop::run()
{
    runningHere = this;
    m_io.run();
    runningHere = nullptr;
}

void NetworkLoop::stop(std::function<void()> drained)
{
    boost::asio::post(m_io, [this, drained = std::move(drained)]() mutable {
        m_registry.stopAll([this, drained = std::move(drained)] {
            // Without its work guard m_io.run() returns once no handler or operation is left.
            m_keepRunning.reset();
            drained();
        });
    });
}

// The thread-local pointer leads each thread to its own loop's output, so no lock is needed to add
// a line.
void NetworkLoop::logOnThisThread(const QByteArray& line)
{
    if (runningHere != nullptr)
        runningHere->m_logOutput.add(line);
    else
        RequestLog::writeToStderr(line);
}

} // namespace server
