// SPDX-License-Identifier: MIT

#include "app/account_access.h"

#include "accounts/account_store.h"

#include <QCoreApplication>

#include <memory>

namespace {

// Hands out one account service: the installed one if there is one, otherwise a store made on the
// first call that needs it. `installed` is borrowed and never deleted here, while `defaultStore`
// owns its store.
accounts::AccountService* installed = nullptr;
std::unique_ptr<accounts::AccountStore> defaultStore;

} // namespace

accounts::AccountService& accountService()
{
    if (installed)
        return *installed;
    if (!defaultStore) {
        defaultStore =
            std::make_unique<accounts::AccountStore>(accounts::AccountStore::defaultPath());
        // Its worker thread has to finish while the application still exists.
        qAddPostRoutine([] { defaultStore.reset(); });
    }
    return *defaultStore;
}

accounts::AccountService* setAccountService(accounts::AccountService* service)
{
    accounts::AccountService* previous = installed;
    installed = service;
    return previous;
}
