// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <unordered_set>

namespace server {

class HttpConnection;

// The connections open on one network thread, for stopping: when the server
// stops, each is told to finish what it has under way, and whoever waits
// hears once the last one is gone. Used on that thread only.
class ConnectionRegistry
{
public:
    void add(HttpConnection* connection);
    void remove(HttpConnection* connection);

    bool stopping() const { return m_stopping; }
    // `drained` runs once no connection is left, at once if none is.
    void stopAll(std::function<void()> drained);
    // Whoever waits for the drain no longer hears of it: for a loop that was
    // given up on, whose last connections go as it is taken apart.
    void forgetDrained() { m_drained = nullptr; }

private:
    std::unordered_set<HttpConnection*> m_connections;
    std::function<void()> m_drained;
    bool m_stopping = false;
};

} // namespace server
