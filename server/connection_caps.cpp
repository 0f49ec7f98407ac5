// SPDX-License-Identifier: MIT

#include "server/connection_caps.h"

#include "server/client_address.h"

#include <utility>

namespace server {

ConnectionCaps::Slot::Slot(ConnectionCaps& caps, QByteArray key)
    : m_caps(&caps), m_key(std::move(key))
{}

// take() moves its slot into the optional while still holding the lock. The emptied slot's null
// m_caps keeps its destructor from calling giveBack(), which would lock the mutex again and count
// the connection out twice.
ConnectionCaps::Slot::Slot(Slot&& other) noexcept
    : m_caps(std::exchange(other.m_caps, nullptr)), m_key(std::move(other.m_key))
{}

ConnectionCaps::Slot::~Slot()
{
    if (m_caps != nullptr)
        m_caps->giveBack(m_key);
}

ConnectionCaps::ConnectionCaps(int maxConnections, int maxPerClient)
    : m_maxConnections(std::size_t(maxConnections)), m_maxPerClient(maxPerClient)
{}

std::optional<ConnectionCaps::Slot> ConnectionCaps::take(const QByteArray& client)
{
    QByteArray key = ClientAddress::throttleKey(client);
    const std::lock_guard lock(m_mutex);
    // value() gives 0 for an unknown key without inserting it, so a refused client leaves no
    // entry.
    if (m_open >= m_maxConnections || m_perClient.value(key) >= m_maxPerClient)
        return std::nullopt;
    ++m_perClient[key];
    ++m_open;
    return Slot(*this, std::move(key));
}

void ConnectionCaps::giveBack(const QByteArray& key)
{
    const std::lock_guard lock(m_mutex);
    --m_open;
    const auto count = m_perClient.find(key);
    // The entry goes with the client's last connection, so the table cannot outgrow the open
    // connections.
    if (count != m_perClient.end() && --count.value() <= 0)
        m_perClient.erase(count);
}

} // namespace server
