// SPDX-License-Identifier: MIT

#pragma once

#include <QLoggingCategory>

namespace accounts {

// What the account store logs: never a path, an e-mail address, a password
// or a hash, so that a log can be shared.
Q_DECLARE_LOGGING_CATEGORY(accountLog)

} // namespace accounts
