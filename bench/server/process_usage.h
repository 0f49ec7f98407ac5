// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <vector>

// What a server's processes have used, read from /proc alike for a server
// of one process and for one of a master and its workers.

// User and system time of all their threads, from /proc/PID/stat, in
// seconds; to the kernel's clock tick (10 ms at 100 Hz).
double processorSeconds(const std::vector<qint64>& processes);

// Their proportional set size, from /proc/PID/smaps_rollup: shared pages
// counted once between them.
long proportionalKiB(const std::vector<qint64>& processes);
