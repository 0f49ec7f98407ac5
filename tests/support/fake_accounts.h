// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"

#include <QPointer>

#include <vector>

// Records every request and answers only when the test says so.
class FakeAccounts final : public accounts::AccountService
{
public:
    // Requests are built by position, so the order of these fields matters: swapping two of the
    // strings would still compile.
    struct Request
    {
        QString name;
        QString email;
        QString password;
        QString newPassword;
        // Becomes null when the receiver is destroyed, which is how answerAll() knows to drop the
        // reply.
        QPointer<QObject> receiver;
        Reply reply;
        bool answered = false;
    };

    void signIn(const QString& email, const QString& password, const QObject* receiver,
                Reply reply) override
    {
        // What a call does not supply is stored as an empty string. The const_cast is there
        // because the QPointer holds a non-const QObject.
        requests.push_back({QString(), email, password, QString(), const_cast<QObject*>(receiver),
                            std::move(reply)});
    }

    void registerAccount(const QString& name, const QString& email, const QString& password,
                         const QObject* receiver, Reply reply) override
    {
        requests.push_back(
            {name, email, password, QString(), const_cast<QObject*>(receiver), std::move(reply)});
    }

    void changePassword(const QString& email, const QString& password, const QString& newPassword,
                        const QObject* receiver, Reply reply) override
    {
        requests.push_back({QString(), email, password, newPassword, const_cast<QObject*>(receiver),
                            std::move(reply)});
    }

    void deleteAccount(const QString& email, const QString& password, const QObject* receiver,
                       Reply reply) override
    {
        requests.push_back({QString(), email, password, QString(), const_cast<QObject*>(receiver),
                            std::move(reply)});
    }

    // Answers every open request whose receiver still exists.
    void answerAll(const accounts::AccountAnswer& answer)
    {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            Request& request = requests[i];
            if (request.answered)
                continue;
            // Marked before the reply runs, and even when the receiver is gone. With three open
            // requests and the second receiver deleted, the first and third replies run, and a
            // second answerAll() runs none of them again.
            request.answered = true;
            if (request.receiver)
                request.reply(answer);
        }
    }

    // In call order. Answered requests stay, so a test can still read their arguments and indexes
    // do not shift.
    std::vector<Request> requests;
};
