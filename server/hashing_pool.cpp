// SPDX-License-Identifier: MIT

#include "server/hashing_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace server {

HashingPool::HashingPool(std::vector<WorkerStore> stores, int queueLength, HashingPriority priority)
    : m_stores(std::move(stores)), m_queueLength(std::size_t(queueLength)), m_priority(priority)
{}

HashingPool::~HashingPool()
{
    stop();
}

std::optional<QString> HashingPool::open()
{
    for (const WorkerStore& store : m_stores) {
        if (std::optional<QString> problem = store.records->open())
            return problem;
    }
    return std::nullopt;
}

void HashingPool::start()
{
    for (WorkerStore& store : m_stores)
        m_threads.emplace_back([this, &store] {
            lowerThisThread();
            {
                const std::lock_guard lock(m_mutex);
                ++m_started;
            }
            m_startedChanged.notify_one();
            work(store);
        });
    // Back once every worker runs at its own priority, so that what the
    // server says after this holds for all of them.
    std::unique_lock lock(m_mutex);
    m_startedChanged.wait(lock, [this] { return m_started == m_threads.size(); });
}

// A hash takes tens of milliseconds of one core and its answer can wait that
// long; what the network thread does (a health probe, a handshake, handing
// on an answer) takes microseconds and is waited for. At one priority the
// scheduler shares the cores evenly, so the network thread, waking, queues
// behind the hashes (health p99 about 12 times its idle p99 with the workers
// saturated). On Linux a thread's scheduling is its own, so the workers lower
// themselves alone. Under SCHED_IDLE a worker is preempted at once by any
// ordinary thread that wakes, and the scheduler counts a core that runs only
// such workers as free when it places one, so the network thread never waits
// for a hash; the workers still take every cycle it leaves, so sign-ins a
// second do not fall. The price is on a machine shared with other busy
// programs, where idle workers get almost nothing: there ten nice steps
// (Low) keep them a share, at the cost of the network thread sometimes
// waiting out a worker's time slice (p99 between 1 and 6 times idle in the
// benchmark). SCHED_BATCH would change neither the share nor the wait.
// Lowering needs no privilege, but a sandbox may forbid the call: then the
// workers run level, which is slower to answer, not wrong.
void HashingPool::lowerThisThread()
{
    pthread_setname_np(pthread_self(), "hashing");
    int failure = 0;
    if (m_priority == HashingPriority::Idle) {
        const sched_param none{};
        failure = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
    } else if (m_priority == HashingPriority::Low) {
        const id_t thread = id_t(gettid());
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, thread);
        failure = errno;
        if (failure == 0 && setpriority(PRIO_PROCESS, thread, std::min(current + 10, 19)) != 0)
            failure = errno;
    }
    if (failure != 0) {
        std::call_once(m_priorityProblem, [failure] {
            std::fprintf(stderr,
                         "hashing runs at the network thread's priority: it cannot be lowered "
                         "(%s)\n",
                         std::strerror(failure));
        });
    }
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
