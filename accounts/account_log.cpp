// SPDX-License-Identifier: MIT

#include "accounts/account_log.h"

namespace accounts {

Q_LOGGING_CATEGORY(accountLog, "quillabee.accounts")

} // namespace accounts
