// SPDX-License-Identifier: MIT

#pragma once

#include "server/worker_store.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

// The threads that hash passwords, each with a store of its own (a
// connection of its own to the same file or database), and a bounded queue
// in front of them. At most `workers` hashes run at once, so their memory stays within
// workers × one hash's memory, and a request that finds the queue full is
// turned away at once instead of waiting without end.
class HashingPool
{
public:
    using Task = std::function<void(WorkerStore&)>;

    // One worker for each of `stores`.
    HashingPool(std::vector<WorkerStore> stores, int queueLength);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Opens every worker's records; false with `problem` telling why when
    // they cannot be used. Before the workers start.
    bool open(QString& problem);
    void start();

    // False, and the task dropped, when every worker is busy and the queue is
    // full, or once stop() has begun.
    bool submit(Task task);

    // Runs what is queued and under way, then ends the workers.
    void stop();

    int workers() const { return int(m_stores.size()); }

private:
    void work(WorkerStore& store);

    std::vector<WorkerStore> m_stores;
    std::vector<std::thread> m_threads;
    std::size_t m_queueLength;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace server
