// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <functional>
#include <unordered_set>

namespace server {

class HttpConnection;

// The open connections, for the connection cap and for stopping: when the
// server stops, each is told to finish what it has under way, and whoever
// waits hears once the last one is gone. Used on the network thread only.
class ConnectionRegistry
{
public:
    void add(HttpConnection* connection);
    void remove(HttpConnection* connection);
    std::size_t size() const { return m_connections.size(); }

    bool stopping() const { return m_stopping; }
    // `drained` runs once no connection is left, at once if none is.
    void stopAll(std::function<void()> drained);

private:
    std::unordered_set<HttpConnection*> m_connections;
    std::function<void()> m_drained;
    bool m_stopping = false;
};

} // namespace server
