// SPDX-License-Identifier: MIT

#pragma once

// What the start-up benchmark's children measure about themselves, and the
// one clock that parent and children share.

// The same clock in every process of the machine (CLOCK_MONOTONIC on Linux,
// the performance counter on Windows), so a child's reading can be compared
// with the parent's.
double monotonicMilliseconds();

// The most memory the process has had resident so far.
double peakMemoryMiB();

// The processor time the process has used so far, user and system.
double cpuMilliseconds();

// The page faults the process has taken so far: each page it touched for the
// first time, whether fresh memory or a file already cached. On a VM each
// can cost several microseconds, so they explain much of the processor time.
double pageFaults();
