// SPDX-License-Identifier: MIT

#pragma once

#include "server/account_records.h"
#include "server/guessing_throttle.h"

#include <memory>

namespace server {

// What one hashing worker keeps its requests in, used from its own thread
// only: its account records and, when several servers share them, the
// guessing throttle they share, on the records' own connection. Declared
// after the records, the throttle goes first.
struct WorkerStore
{
    std::unique_ptr<AccountRecords> records;
    // None when the records are one server's alone.
    std::unique_ptr<GuessingThrottle> sharedThrottle;
};

} // namespace server
