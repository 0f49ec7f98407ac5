// SPDX-License-Identifier: MIT

#include "server/hashing_pool.h"

namespace server {

HashingPool::HashingPool(std::vector<WorkerStore> stores, int queueLength)
    : m_stores(std::move(stores)), m_queueLength(std::size_t(queueLength))
{}

HashingPool::~HashingPool()
{
    stop();
}

bool HashingPool::open(QString& problem)
{
    for (const WorkerStore& store : m_stores) {
        if (!store.records->open(problem))
            return false;
    }
    return true;
}

void HashingPool::start()
{
    for (WorkerStore& store : m_stores)
        m_threads.emplace_back([this, &store] { work(store); });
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

void HashingPool::work(WorkerStore& store)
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
        task(store);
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
