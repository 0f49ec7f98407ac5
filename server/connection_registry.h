// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <functional>
#include <unordered_map>

namespace server {

class HttpConnection;

// The open connections, for the connection caps and for stopping: at most
// so many in all, and so many of one client address (counted as
// ClientAddress keys it, so an IPv6 client gains nothing by hopping within
// its /64). When the server stops, each is told to finish what it has under
// way, and whoever waits hears once the last one is gone. Used on the network
// thread only.
class ConnectionRegistry
{
public:
    ConnectionRegistry(int maxConnections, int maxPerClient);

    // Whether one more connection from `client` (its address as text) fits
    // under both caps.
    bool hasRoomFor(const QByteArray& client) const;
    void add(HttpConnection* connection, const QByteArray& client);
    void remove(HttpConnection* connection);
    std::size_t size() const { return m_connections.size(); }

    bool stopping() const { return m_stopping; }
    // `drained` runs once no connection is left, at once if none is.
    void stopAll(std::function<void()> drained);

private:
    // Each connection with the key of its client.
    std::unordered_map<HttpConnection*, QByteArray> m_connections;
    // Clients with a connection open, and how many.
    QHash<QByteArray, int> m_perClient;
    std::size_t m_maxConnections;
    int m_maxPerClient;
    std::function<void()> m_drained;
    bool m_stopping = false;
};

} // namespace server
