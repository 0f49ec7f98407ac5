// SPDX-License-Identifier: MIT

#include "app/account_request.h"

#include "app/account_access.h"
#include "app/console.h"

void AccountRequest::start(const Send& send, std::function<void()> accepted)
{
    if (pending)
        return;
    pending = true;
    refusal.clear();
    updateStatusLine(toolkit::StatusChange::Announced);
    send(accountService(), &receiver, [this, accepted](const accounts::AccountAnswer& answer) {
        pending = false;
        if (!answer.accepted)
            refusal = answer.message;
        updateStatusLine(toolkit::StatusChange::Announced);
        if (answer.accepted) {
            writeSuccessLine();
            accepted();
        }
    });
}

QString AccountRequest::status() const
{
    return pending ? workingText : refusal;
}

void AccountRequest::showStatusIn(QLabel* line)
{
    statusLine = line;
    updateStatusLine(toolkit::StatusChange::Quiet);
}

void AccountRequest::updateStatusLine(toolkit::StatusChange change)
{
    if (!statusLine)
        return;
    QPalette colours = statusLine->palette();
    colours.setColor(QPalette::WindowText,
                     pending ? QColor(0x42, 0x42, 0x42) : QColor(0xB7, 0x1C, 0x1C));
    statusLine->setPalette(colours);
    toolkit::setStatusText(statusLine, status(), change);
}
