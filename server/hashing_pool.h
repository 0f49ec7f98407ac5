// SPDX-License-Identifier: MIT

#pragma once

#include "server/hashing_priority.h"
#include "server/worker_store.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace server {

// The threads that hash passwords, each with a store of its own (a
// connection of its own to the same file or database), and a bounded queue
// in front of them. At most `workers` hashes run at once, so their memory stays within
// workers × one hash's memory, and a request that finds the queue full is
// turned away at once instead of waiting without end. The workers run at a
// lower priority than the threads that serve connections, and are named
// "hashing" (as `top -H` and /proc show them).
class HashingPool
{
public:
    using Task = std::function<void(WorkerStore&)>;

    // One worker for each of `stores`, each at `priority` beside the thread
    // that starts them.
    HashingPool(std::vector<WorkerStore> stores, int queueLength, HashingPriority priority);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Opens every worker's records, before the workers start. The problem
    // when they cannot be used.
    std::optional<QString> open();
    // Returns once every worker is named and at its priority.
    void start();

    // False, and the task dropped, when every worker is busy and the queue is
    // full, or once stop() has begun.
    bool submit(Task task);

    // Runs what is queued and under way, then ends the workers.
    void stop();

    int workers() const { return int(m_stores.size()); }

private:
    void lowerThisThread();
    void work(WorkerStore& store);

    std::vector<WorkerStore> m_stores;
    std::vector<std::thread> m_threads;
    std::size_t m_queueLength;
    HashingPriority m_priority;
    std::once_flag m_priorityProblem;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_startedChanged;
    std::size_t m_started = 0;
    std::deque<Task> m_queue;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace server
