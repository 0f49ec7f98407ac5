// SPDX-License-Identifier: MIT

#include "server/connection_registry.h"

#include "server/http_connection.h"

#include <utility>
#include <vector>

namespace server {

void ConnectionRegistry::add(HttpConnection* connection)
{
    m_connections.insert(connection);
}

void ConnectionRegistry::remove(HttpConnection* connection)
{
    m_connections.erase(connection);
    if (m_stopping && m_connections.empty() && m_drained)
        std::exchange(m_drained, nullptr)();
}

void ConnectionRegistry::stopAll(std::function<void()> drained)
{
    m_stopping = true;
    m_drained = std::move(drained);
    // Stopping an idle connection removes it, so not while going through
    // the set itself.
    const std::vector<HttpConnection*> open(m_connections.begin(), m_connections.end());
    for (HttpConnection* connection : open)
        connection->stop();
    if (m_connections.empty() && m_drained)
        std::exchange(m_drained, nullptr)();
}

} // namespace server
