#include "account_access.h"

#include "account_store.h"

#include <QCoreApplication>

#include <memory>

namespace {

AccountService* installed = nullptr;
std::unique_ptr<AccountStore> defaultStore;

} // namespace

AccountService& accountService()
{
    if (installed)
        return *installed;
    if (!defaultStore) {
        defaultStore = std::make_unique<AccountStore>(AccountStore::defaultPath());
        // Its worker thread has to finish while the application still exists.
        qAddPostRoutine([] { defaultStore.reset(); });
    }
    return *defaultStore;
}

AccountService* setAccountService(AccountService* service)
{
    AccountService* previous = installed;
    installed = service;
    return previous;
}
