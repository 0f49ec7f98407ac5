// SPDX-License-Identifier: MIT

#include "accounts/password_hash_limits.h"

#include <sodium.h>

namespace accounts {

// Takes both cost presets straight from libsodium's constants, so operations and memory in bytes
// come as matching pairs.
PasswordHashLimits PasswordHashLimits::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashLimits PasswordHashLimits::lowest()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

} // namespace accounts
