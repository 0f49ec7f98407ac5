// SPDX-License-Identifier: MIT

#include "app/account_access.h"

#include "accounts/account_store.h"

#include <QCoreApplication>

#include <memory>

namespace {

accounts::AccountService* installed = nullptr;
std::unique_ptr<accounts::AccountService> defaultService;
bool finishesWithTheApplication = false;

} // namespace

accounts::AccountService& accountService()
{
    if (installed)
        return *installed;
    if (!defaultService)
        defaultService =
            std::make_unique<accounts::AccountStore>(accounts::AccountStore::defaultPath());
    if (!finishesWithTheApplication) {
        // The store's worker thread and the client's connections have to
        // finish while the application still exists.
        qAddPostRoutine([] { defaultService.reset(); });
        finishesWithTheApplication = true;
    }
    return *defaultService;
}

void useAccountServer(std::unique_ptr<accounts::AccountService> client)
{
    defaultService = std::move(client);
}

accounts::AccountService* setAccountService(accounts::AccountService* service)
{
    accounts::AccountService* previous = installed;
    installed = service;
    return previous;
}
