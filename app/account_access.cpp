// SPDX-License-Identifier: MIT

#include "app/account_access.h"

#include "accounts/account_server_client.h"
#include "accounts/account_store.h"

#include <QCoreApplication>

#include <memory>
#include <optional>

namespace {

accounts::AccountService* installed = nullptr;
std::unique_ptr<accounts::AccountService> defaultService;
std::optional<accounts::AccountServerAddress> chosenServer;

} // namespace

accounts::AccountService& accountService()
{
    if (installed)
        return *installed;
    if (!defaultService) {
        if (chosenServer)
            defaultService = std::make_unique<accounts::AccountServerClient>(*chosenServer);
        else
            defaultService =
                std::make_unique<accounts::AccountStore>(accounts::AccountStore::defaultPath());
        // The store's worker thread and the client's connections have to
        // finish while the application still exists.
        qAddPostRoutine([] { defaultService.reset(); });
    }
    return *defaultService;
}

void useAccountServer(accounts::AccountServerAddress address)
{
    chosenServer = std::move(address);
}

accounts::AccountService* setAccountService(accounts::AccountService* service)
{
    accounts::AccountService* previous = installed;
    installed = service;
    return previous;
}
