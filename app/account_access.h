// SPDX-License-Identifier: MIT

#pragma once

#include <memory>

namespace accounts {
class AccountService;
} // namespace accounts

// The account service the entry screens use: the account server chosen at
// start, else the embedded store in the user's data folder, unless another
// one has been installed. Made on first use, on the thread that uses it.
accounts::AccountService& accountService();

// Makes accountService() that client of an account server (null: the embedded
// store), so that no account file is made or opened. Before the first call of
// accountService().
void useAccountServer(std::unique_ptr<accounts::AccountService> client);

// Installs a service (nullptr: back to the default) and returns the one it
// replaces. The caller keeps ownership. For tests.
accounts::AccountService* setAccountService(accounts::AccountService* service);
