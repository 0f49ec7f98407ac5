// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <vector>

// The processors a benchmark names with --cpus 0,1: the servers under test
// run on them, everything that measures them elsewhere.
std::vector<int> parseCpus(const QString& text);

// Keeps the calling thread, and whatever it starts from now on, on `cpus`;
// nothing changes when `cpus` is empty.
void pinThisThread(const std::vector<int>& cpus);
