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

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace accounts {

namespace {

// Runs account requests one after another on a worker thread and sends each answer to the thread
// of its receiver. A public method checks its input on the calling thread, and checkedWork joins
// the outcome of that check with a database call into one work function. dispatch queues this work
// together with a courier that carries the answer back. The first queued task makes the database
// and the last one destroys it, so every request runs between the two and needs no lock around the
// database.
AccountAnswer refusal(const QString& message)
{
    return {false, message};
}

// Runs on the worker thread as part of the failed request, because the reason is read from the
// database object and not from the request's result.
AccountAnswer unavailable(const AccountDatabase& database, const QString& path,
                          StoreFolder::Use folderUse)
{
    // Only the folder is named to the user: for /data/game/accounts.sqlite3 this gives /data/game,
    // with backslashes on Windows.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Only a game's shared lock stands in the way of an exclusive one.
    if (folderUse == StoreFolder::Use::Exclusive && database.problem() == AccountProblem::Busy)
        return refusal(AccountMessages::accountsInUse(folder));
    return refusal(
        AccountMessages::unavailable(database.problem(), folder, database.problemPath()));
}

// The work for a request whose input was checked on the calling thread: a
// refusal of the check at once, else `run` on the store, whose answer is
// empty when the store was unavailable.
template <typename Input, typename Run>
std::function<AccountAnswer(AccountDatabase&)> checkedWork(std::variant<Input, QString> checked,
                                                           const QString& path,
                                                           StoreFolder::Use folderUse, Run run)
{
    // std::function needs a callable that can be copied. Behind a shared pointer the input need
    // not be copyable, and copies of the work share one input.
    auto input = std::make_shared<std::variant<Input, QString>>(std::move(checked));
    return [input, path, folderUse, run](AccountDatabase& database) {
        // A failed check also waits its turn in the queue, so its answer comes later, as the
        // service promises, and the database is not asked.
        if (const auto* message = std::get_if<QString>(input.get()))
            return refusal(*message);
        if (const std::optional<AccountAnswer> answer = run(database, std::get<Input>(*input)))
            return *answer;
        return unavailable(database, path, folderUse);
    };
}

// Holds input that has passed both checks, so that checkedWork can treat a password change as a
// single input like the others.
struct PasswordChange
{
    Credentials credentials;
    SecretBytes newPassword;
};

// The credentials are checked first: a change they could not sign in with
// says so, whatever the new password.
std::variant<PasswordChange, QString>
checkPasswordChange(const QString& email, const QString& password, const QString& newPassword)
{
    std::variant<Credentials, QString> credentials = AccountInput::checkSignIn(email, password);
    if (auto* message = std::get_if<QString>(&credentials))
        return std::move(*message);
    std::variant<SecretBytes, QString> replacement = AccountInput::checkNewPassword(newPassword);
    if (auto* message = std::get_if<QString>(&replacement))
        return std::move(*message);
    // Reached only when both variants hold values, so neither std::get can throw.
    return PasswordChange{std::move(std::get<Credentials>(credentials)),
                          std::move(std::get<SecretBytes>(replacement))};
}

} // namespace

AccountStore::AccountStore(const QString& databasePath, PasswordHashLimits limits,
                           std::chrono::milliseconds busyTimeout, StoreFolder::Use folderUse)
    : m_path(databasePath), m_limits(limits), m_busyTimeout(busyTimeout), m_folderUse(folderUse)
{
    m_worker.setObjectName(QStringLiteral("AccountStore"));
    // Made without a parent, since Qt does not move an object that has one to another thread.
    // Tasks invoked on it run where it lives, on the worker.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_worker);
    m_worker.start();
    // Open the file and make the stand-in hash now, while the user is still
    // typing, rather than on the first request.
    runOnWorker([this] {
        // Queued before any caller can make a request, so dispatch may use m_database without
        // testing it for null.
        m_database =
            std::make_unique<AccountDatabase>(m_path, m_limits, m_busyTimeout, m_folderUse);
        m_database->openEarly();
    });
}

AccountStore::~AccountStore()
{
    // Queued behind every request already made, so each one is still answered.
    runOnWorker([this] {
        // The database goes on the thread that used it, and before quit, since the event loop runs
        // no further tasks after it ends.
        m_database.reset();
        m_worker.quit();
    });
    // Returns only once the task above has ended the event loop. Members the tasks reach through
    // `this` must stay alive until then.
    m_worker.wait();
    // The context belongs to the worker thread, so it is deleted only after that thread has
    // finished.
    delete m_workerContext;
}

// Qt builds this location from the application and organisation names, so set them before calling;
// otherwise the path differs.
QString AccountStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/accounts.sqlite3");
}

void AccountStore::signIn(const QString& email, const QString& password, const QObject* receiver,
                          Reply reply)
{
    dispatch(receiver, std::move(reply),
             checkedWork(AccountInput::checkSignIn(email, password), m_path, m_folderUse,
                         [](AccountDatabase& database,
                            const Credentials& credentials) -> std::optional<AccountAnswer> {
                             switch (database.signIn(credentials)) {
                             case AccountResult::Accepted:
                                 return AccountAnswer{true, AccountMessages::signedIn()};
                             case AccountResult::Refused:
                             // A lookalike gets the same message as a plain refusal, so the answer
                             // does not tell the two apart.
                             case AccountResult::RefusedAsLookalike:
                                 return refusal(AccountMessages::signInRefused());
                             case AccountResult::Unavailable:
                                 // The empty result makes checkedWork build the message, as it
                                 // knows the path and the folder use.
                                 break;
                             }
                             return std::nullopt;
                         }));
}

void AccountStore::registerAccount(const QString& name, const QString& email,
                                   const QString& password, const QObject* receiver, Reply reply)
{
    dispatch(receiver, std::move(reply),
             checkedWork(AccountInput::checkRegistration(name, email, password), m_path,
                         m_folderUse,
                         [](AccountDatabase& database,
                            const Registration& registration) -> std::optional<AccountAnswer> {
                             switch (database.registerAccount(registration)) {
                             case AccountResult::Accepted:
                                 return AccountAnswer{true, AccountMessages::registered()};
                             case AccountResult::Refused:
                                 return refusal(AccountMessages::alreadyRegistered());
                             // Unlike signing in, registering tells the user that the email
                             // resembles another one, so that a different one can be chosen.
                             case AccountResult::RefusedAsLookalike:
                                 return refusal(AccountMessages::emailLooksLikeAnother());
                             case AccountResult::Unavailable:
                                 break;
                             }
                             return std::nullopt;
                         }));
}

void AccountStore::changePassword(const QString& email, const QString& password,
                                  const QString& newPassword, const QObject* receiver, Reply reply)
{
    dispatch(receiver, std::move(reply),
             checkedWork(checkPasswordChange(email, password, newPassword), m_path, m_folderUse,
                         [](AccountDatabase& database,
                            const PasswordChange& change) -> std::optional<AccountAnswer> {
                             // One call takes both the old credentials and the new password, so no
                             // other request of this store can run between the check and the
                             // change.
                             switch (
                                 database.changePassword(change.credentials, change.newPassword)) {
                             case AccountResult::Accepted:
                                 return AccountAnswer{true, AccountMessages::passwordChanged()};
                             case AccountResult::Refused:
                             case AccountResult::RefusedAsLookalike:
                                 return refusal(AccountMessages::signInRefused());
                             case AccountResult::Unavailable:
                                 break;
                             }
                             return std::nullopt;
                         }));
}

// Input check and refusal text are those of signIn; only the database call and the accepting
// message differ.
void AccountStore::deleteAccount(const QString& email, const QString& password,
                                 const QObject* receiver, Reply reply)
{
    dispatch(receiver, std::move(reply),
             checkedWork(AccountInput::checkSignIn(email, password), m_path, m_folderUse,
                         [](AccountDatabase& database,
                            const Credentials& credentials) -> std::optional<AccountAnswer> {
                             switch (database.deleteAccount(credentials)) {
                             case AccountResult::Accepted:
                                 return AccountAnswer{true, AccountMessages::accountDeleted()};
                             case AccountResult::Refused:
                             case AccountResult::RefusedAsLookalike:
                                 return refusal(AccountMessages::signInRefused());
                             case AccountResult::Unavailable:
                                 break;
                             }
                             return std::nullopt;
                         }));
}

void AccountStore::dispatch(const QObject* receiver, Reply reply, Work work)
{
    // The courier is connected here, while the receiver is known to be alive;
    // from then on Qt tracks the receiver's lifetime for us.
    auto* courier = new AnswerCourier;
    // Without a receiver or a reply the work still runs, so an account can be changed with nobody
    // told of it.
    if (receiver && reply) {
        QObject::connect(courier, &AnswerCourier::answered, receiver, std::move(reply),
                         Qt::QueuedConnection);
    }
    // Qt lets only the thread an object lives in move it away, so this happens here, before the
    // worker uses and deletes the courier.
    courier->moveToThread(&m_worker);
    // Capturing `this` relies on the destructor waiting for the queue to empty.
    runOnWorker([this, courier, work = std::move(work)] {
        const AccountAnswer answer = work(*m_database);
        // The queued connection posts a copy of the answer to the receiver, so the courier can be
        // deleted straight after the emit.
        emit courier->answered(answer);
        delete courier;
    });
}

void AccountStore::runOnWorker(std::function<void()> task)
{
    // Qt delivers events of equal priority to one object in the order they were posted. Opening
    // first, requests in turn and closing last all depend on every task using this one context.
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
}

} // namespace accounts
