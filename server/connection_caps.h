// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <mutex>
#include <optional>

namespace server {

// The connection caps, shared by every network thread: at most so many
// connections open in all, and so many of one client address (counted as
// ClientAddress keys it, so an IPv6 client gains nothing by hopping within
// its /64). A connection holds a Slot from the moment it is accepted; the
// thread that ends it, whichever that is, gives the slot back.
class ConnectionCaps
{
public:
    class Slot
    {
    public:
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&&) = delete;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

    private:
        friend class ConnectionCaps;
        Slot(ConnectionCaps& caps, QByteArray key);

        ConnectionCaps* m_caps;
        QByteArray m_key;
    };

    ConnectionCaps(int maxConnections, int maxPerClient);
    ConnectionCaps(const ConnectionCaps&) = delete;
    ConnectionCaps& operator=(const ConnectionCaps&) = delete;

    // Room for one more connection from `client` (its address as text), or
    // none when it would pass either cap.
    std::optional<Slot> take(const QByteArray& client);

private:
    void giveBack(const QByteArray& key);

    mutable std::mutex m_mutex;
    std::size_t m_open = 0;
    // Clients with a connection open, and how many.
    QHash<QByteArray, int> m_perClient;
    const std::size_t m_maxConnections;
    const int m_maxPerClient;
};

} // namespace server
