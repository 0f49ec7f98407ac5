// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

namespace accounts {

// How much work and memory one Argon2id password hash costs. The shipped store
// uses interactive(); tests and the fuzzer use lowest() so that thousands of
// hashes stay cheap.
struct PasswordHashLimits
{
    unsigned long long operations = 0;
    std::size_t memoryBytes = 0;

    static PasswordHashLimits interactive();
    static PasswordHashLimits lowest();
};

} // namespace accounts
