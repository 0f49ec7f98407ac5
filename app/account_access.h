// SPDX-License-Identifier: MIT

#pragma once

namespace accounts {
class AccountService;
struct AccountServerAddress;
} // namespace accounts

// The account service the entry screens use: the account server chosen at
// start, else the embedded store in the user's data folder, unless another
// one has been installed. Made on first use, on the thread that uses it.
accounts::AccountService& accountService();

// Makes accountService() a client of that server, so that no account file is
// made or opened. Before the first call of accountService().
void useAccountServer(accounts::AccountServerAddress address);

// Installs a service (nullptr: back to the default) and returns the one it
// replaces. The caller keeps ownership. For tests.
accounts::AccountService* setAccountService(accounts::AccountService* service);
