// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace accounts {

// What an account service answers: accepted, or refused with a short message
// meant for the user.
struct AccountAnswer
{
    bool accepted = false;
    QString message;
};

// Verifies, registers, changes and deletes accounts. Every request is answered exactly once,
// later (never from inside the call), on the thread that owns `receiver`, and
// only while `receiver` still exists: once it is destroyed the answer is
// dropped and nothing is called.
class AccountService
{
public:
    using Reply = std::function<void(const AccountAnswer&)>;

    virtual ~AccountService() = default;

    virtual void signIn(const QString& email, const QString& password, const QObject* receiver,
                        Reply reply) = 0;
    virtual void registerAccount(const QString& name, const QString& email, const QString& password,
                                 const QObject* receiver, Reply reply) = 0;
    // Both need the credentials of a sign-in, and are refused as a sign-in
    // would be.
    virtual void changePassword(const QString& email, const QString& password,
                                const QString& newPassword, const QObject* receiver,
                                Reply reply) = 0;
    virtual void deleteAccount(const QString& email, const QString& password,
                               const QObject* receiver, Reply reply) = 0;
};

} // namespace accounts
