// SPDX-License-Identifier: MIT

#include "accounts/account_store.h"

#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "accounts/account_messages.h"
#include "accounts/answer_courier.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

#include <variant>

namespace accounts {

namespace {

AccountAnswer refusal(const QString& message)
{
    return {false, message};
}

AccountAnswer unavailable(const AccountDatabase& database, const QString& path)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    return refusal(
        AccountMessages::unavailable(database.problem(), folder, database.problemPath()));
}

} // namespace

AccountStore::AccountStore(const QString& databasePath, PasswordHashLimits limits,
                           std::chrono::milliseconds busyTimeout)
    : m_path(databasePath), m_limits(limits), m_busyTimeout(busyTimeout)
{
    m_worker.setObjectName(QStringLiteral("AccountStore"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_worker);
    m_worker.start();
    // Open the file and make the stand-in hash now, while the user is still
    // typing, rather than on the first request.
    runOnWorker([this] {
        m_database = std::make_unique<AccountDatabase>(m_path, m_limits, m_busyTimeout);
        m_database->openEarly();
    });
}

AccountStore::~AccountStore()
{
    // Queued behind every request already made, so each one is still answered.
    runOnWorker([this] {
        m_database.reset();
        m_worker.quit();
    });
    m_worker.wait();
    delete m_workerContext;
}

QString AccountStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/accounts.sqlite3");
}

void AccountStore::signIn(const QString& email, const QString& password, const QObject* receiver,
                          Reply reply)
{
    auto checked = std::make_shared<std::variant<Credentials, QString>>(
        AccountInput::checkSignIn(email, password));
    dispatch(receiver, std::move(reply), [checked, path = m_path](AccountDatabase& database) {
        if (const auto* message = std::get_if<QString>(checked.get()))
            return refusal(*message);
        const auto result = database.signIn(std::get<Credentials>(*checked));
        switch (result) {
        case AccountDatabase::Result::Accepted:
            return AccountAnswer{true, AccountMessages::signedIn()};
        case AccountDatabase::Result::Refused:
            return refusal(AccountMessages::signInRefused());
        case AccountDatabase::Result::Unavailable:
            break;
        }
        return unavailable(database, path);
    });
}

void AccountStore::registerAccount(const QString& name, const QString& email,
                                   const QString& password, const QObject* receiver, Reply reply)
{
    auto checked = std::make_shared<std::variant<Registration, QString>>(
        AccountInput::checkRegistration(name, email, password));
    dispatch(receiver, std::move(reply), [checked, path = m_path](AccountDatabase& database) {
        if (const auto* message = std::get_if<QString>(checked.get()))
            return refusal(*message);
        const auto result = database.registerAccount(std::get<Registration>(*checked));
        switch (result) {
        case AccountDatabase::Result::Accepted:
            return AccountAnswer{true, AccountMessages::registered()};
        case AccountDatabase::Result::Refused:
            return refusal(database.refusedAsLookalike() ? AccountMessages::emailLooksLikeAnother()
                                                         : AccountMessages::alreadyRegistered());
        case AccountDatabase::Result::Unavailable:
            break;
        }
        return unavailable(database, path);
    });
}

void AccountStore::dispatch(const QObject* receiver, Reply reply, Work work)
{
    // The courier is connected here, while the receiver is known to be alive;
    // from then on Qt tracks the receiver's lifetime for us.
    auto* courier = new AnswerCourier;
    if (receiver && reply) {
        QObject::connect(courier, &AnswerCourier::answered, receiver, std::move(reply),
                         Qt::QueuedConnection);
    }
    courier->moveToThread(&m_worker);
    runOnWorker([this, courier, work = std::move(work)] {
        const AccountAnswer answer = work(*m_database);
        emit courier->answered(answer);
        delete courier;
    });
}

void AccountStore::runOnWorker(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
}

} // namespace accounts
