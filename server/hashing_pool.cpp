// SPDX-License-Identifier: MIT

#include "server/hashing_pool.h"

#include "accounts/account_messages.h"

#include <QDir>
#include <QFileInfo>

namespace server {

HashingPool::HashingPool(const QString& databasePath, accounts::PasswordHashLimits limits,
                         std::chrono::milliseconds busyTimeout, int workers, int queueLength)
    : m_databasePath(databasePath), m_queueLength(std::size_t(queueLength))
{
    for (int i = 0; i < workers; ++i) {
        m_databases.push_back(
            std::make_unique<accounts::AccountDatabase>(databasePath, limits, busyTimeout));
    }
}

HashingPool::~HashingPool()
{
    stop();
}

bool HashingPool::open(QString& problem)
{
    for (const auto& database : m_databases) {
        if (!database->open()) {
            const QString folder =
                QDir::toNativeSeparators(QFileInfo(m_databasePath).absolutePath());
            problem = accounts::AccountMessages::unavailable(database->problem(), folder,
                                                             database->problemPath());
            return false;
        }
    }
    return true;
}

void HashingPool::start()
{
    for (const auto& database : m_databases)
        m_threads.emplace_back([this, database = database.get()] { work(*database); });
}

bool HashingPool::submit(Task task)
{
    {
        const std::lock_guard lock(m_mutex);
        // A task that an idle worker takes at once needs no place in the
        // queue; the queue holds only what waits.
        const std::size_t waiting = m_queue.size() + 1;
        const std::size_t takenAtOnce = std::size_t(m_idle);
        if (m_stopping || waiting > takenAtOnce + m_queueLength)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void HashingPool::work(accounts::AccountDatabase& database)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task(database);
        lock.lock();
    }
}

void HashingPool::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

} // namespace server
