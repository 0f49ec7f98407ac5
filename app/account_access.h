// SPDX-License-Identifier: MIT

#pragma once

namespace accounts {
class AccountService;
}

// The account service the entry screens use: the embedded store in the user's
// data folder unless another one has been installed.
accounts::AccountService& accountService();

// Installs a service (nullptr: back to the default) and returns the one it
// replaces. The caller keeps ownership. For tests.
accounts::AccountService* setAccountService(accounts::AccountService* service);
