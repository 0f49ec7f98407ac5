// SPDX-License-Identifier: MIT

#include "app/account_request.h"

#include "app/account_access.h"
#include "app/console.h"
#include "toolkit/theme.h"

// Runs one account request at a time and mirrors its state into a label. start() sets `pending`
// and sends a callback, which clears `pending` and then either keeps the refusal or runs
// `accepted`. updateStatusLine() repaints the label from that state.
void AccountRequest::start(const Send& send, std::function<void()> accepted)
{
    if (pending)
        return;
    pending = true;
    // Without this, an accepted answer would bring an earlier refusal back into status().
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
    // The QPointer is null once its label is deleted; the next showStatusIn() catches up.
    if (!statusLine)
        return;
    QPalette colours = statusLine->palette();
    const toolkit::Theme& theme = toolkit::Theme::current();
    colours.setColor(QPalette::WindowText, pending ? theme.mutedText : theme.errorText);
    statusLine->setPalette(colours);
    toolkit::setStatusText(statusLine, status(), change);
}
