#pragma once

class AccountService;

// The account service the entry screens use: the embedded store in the user's
// data folder unless another one has been installed.
AccountService& accountService();

// Installs a service (nullptr: back to the default) and returns the one it
// replaces. The caller keeps ownership. For tests.
AccountService* setAccountService(AccountService* service);
