// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"
#include "toolkit/accessibility.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The one account request a login or sign-up page may have under way, and
// what the user is told about it. A press while a request is under way is
// ignored, so one press gets one answer and opens at most one pet page.
class AccountRequest
{
public:
    using Send = std::function<void(accounts::AccountService&, const QObject* receiver,
                                    accounts::AccountService::Reply reply)>;

    explicit AccountRequest(QString workingText) : m_workingText(std::move(workingText)) {}

    // Sends unless a request is under way. On acceptance, writes the success
    // line and then runs `accepted`.
    void start(const Send& send, std::function<void()> accepted);

    // The working text while pending, the refusal after a refusal, and
    // nothing otherwise.
    QString status() const;

    // The label of the present view that shows status(); it may go away
    // with its view at any time.
    void showStatusIn(QLabel* line);

private:
    // Announced only when the status changes: a view rebuilt over an old
    // refusal shows it again without announcing it again.
    void updateStatusLine(toolkit::StatusChange change);

    QString m_workingText;
    QString m_refusal;
    bool m_pending = false;
    QPointer<QLabel> m_statusLine;
    // Answers are delivered to it, so none arrives once the page is gone.
    QObject m_receiver;
};
