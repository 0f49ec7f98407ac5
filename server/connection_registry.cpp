// SPDX-License-Identifier: MIT

#include "server/connection_registry.h"

#include "server/client_address.h"
#include "server/http_connection.h"

#include <vector>

namespace server {

ConnectionRegistry::ConnectionRegistry(int maxConnections, int maxPerClient)
    : m_maxConnections(std::size_t(maxConnections)), m_maxPerClient(maxPerClient)
{}

bool ConnectionRegistry::hasRoomFor(const QByteArray& client) const
{
    return m_connections.size() < m_maxConnections &&
           m_perClient.value(ClientAddress::throttleKey(client)) < m_maxPerClient;
}

void ConnectionRegistry::add(HttpConnection* connection, const QByteArray& client)
{
    const QByteArray key = ClientAddress::throttleKey(client);
    m_connections.emplace(connection, key);
    ++m_perClient[key];
}

void ConnectionRegistry::remove(HttpConnection* connection)
{
    const auto found = m_connections.find(connection);
    if (found != m_connections.end()) {
        const auto count = m_perClient.find(found->second);
        if (count != m_perClient.end() && --count.value() <= 0)
            m_perClient.erase(count);
        m_connections.erase(found);
    }
    if (m_stopping && m_connections.empty() && m_drained)
        std::exchange(m_drained, nullptr)();
}

void ConnectionRegistry::stopAll(std::function<void()> drained)
{
    m_stopping = true;
    m_drained = std::move(drained);
    // Stopping an idle connection removes it, so not while going through
    // the map itself.
    std::vector<HttpConnection*> open;
    open.reserve(m_connections.size());
    for (const auto& [connection, client] : m_connections)
        open.push_back(connection);
    for (HttpConnection* connection : open)
        connection->stop();
    if (m_connections.empty() && m_drained)
        std::exchange(m_drained, nullptr)();
}

} // namespace server
