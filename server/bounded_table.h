// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <iterator>
#include <list>
#include <utility>

namespace server {

// A map from keys to per-key state that holds at most `capacity` keys: the
// key touched longest ago goes first. Touching a key moves it to the back, so
// the front is always the oldest.
template <typename State> class BoundedTable
{
public:
    explicit BoundedTable(std::size_t capacity) : m_capacity(capacity) {}

    // The key's state, made by State's default constructor when the key is
    // new, and now the newest.
    State& touch(const QByteArray& key)
    {
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            m_entries.splice(m_entries.end(), m_entries, *found);
            return m_entries.back().second;
        }
        if (m_entries.size() >= m_capacity && !m_entries.empty())
            dropOldest();
        m_entries.emplace_back(key, State{});
        m_index.insert(key, std::prev(m_entries.end()));
        return m_entries.back().second;
    }

    // The key's state without making it the newest; null when unknown.
    State* find(const QByteArray& key)
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &(*found)->second;
    }

    void remove(const QByteArray& key)
    {
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            m_entries.erase(*found);
            m_index.erase(found);
        }
    }

    // Drops keys from the oldest on for as long as `stale` says so.
    template <typename Predicate> void dropStale(Predicate stale)
    {
        while (!m_entries.empty() && stale(m_entries.front().second))
            dropOldest();
    }

    std::size_t size() const { return m_entries.size(); }

private:
    void dropOldest()
    {
        m_index.remove(m_entries.front().first);
        m_entries.pop_front();
    }

    using Entries = std::list<std::pair<QByteArray, State>>;
    std::size_t m_capacity;
    Entries m_entries;
    QHash<QByteArray, typename Entries::iterator> m_index;
};

} // namespace server
