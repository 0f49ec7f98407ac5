#include "account_access.h"

#include "account_service.h"

#include <QTimer>

namespace {

// Stands in until the embedded store is wired in: every request is refused.
class UnreachableAccounts final : public AccountService
{
public:
    void signIn(const QString&, const QString&, const QObject* receiver, Reply reply) override
    {
        refuse(receiver, std::move(reply));
    }
    void registerAccount(const QString&, const QString&, const QString&, const QObject* receiver,
                         Reply reply) override
    {
        refuse(receiver, std::move(reply));
    }

private:
    static void refuse(const QObject* receiver, Reply reply)
    {
        QTimer::singleShot(0, receiver, [reply = std::move(reply)] {
            reply({false, QStringLiteral("Accounts cannot be reached right now.")});
        });
    }
};

AccountService* installed = nullptr;

} // namespace

AccountService& accountService()
{
    static UnreachableAccounts fallback;
    return installed ? *installed : fallback;
}

AccountService* setAccountService(AccountService* service)
{
    AccountService* previous = installed;
    installed = service;
    return previous;
}
