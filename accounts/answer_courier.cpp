// SPDX-License-Identifier: MIT

#include "accounts/answer_courier.h"

namespace accounts {} // namespace accounts
