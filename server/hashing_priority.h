// SPDX-License-Identifier: MIT

#pragma once

namespace server {

// Where the hashing workers run beside the network threads.
enum class HashingPriority {
    // SCHED_IDLE: a network thread, waking, always takes the core from a
    // worker at once; the workers get every cycle nothing else wants. For a
    // machine of the server's own.
    Idle,
    // Ten nice steps lower: a network thread gets about nine times a
    // worker's share, but may wait out a worker's time slice; the workers
    // keep a share beside other busy programs on a shared machine.
    Low,
    // The same as the network threads.
    Level,
};

} // namespace server
