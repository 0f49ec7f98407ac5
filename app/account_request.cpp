// SPDX-License-Identifier: MIT

#include "app/account_request.h"

#include "app/account_access.h"
#include "app/console.h"
#include "toolkit/theme.h"

void AccountRequest::start(const Send& send, std::function<void()> accepted)
{
    if (m_pending)
        return;
    m_pending = true;
    m_refusal.clear();
    updateStatusLine(toolkit::StatusChange::Announced);
    send(accountService(), &m_receiver, [this, accepted](const accounts::AccountAnswer& answer) {
        m_pending = false;
        if (!answer.accepted)
            m_refusal = answer.message;
        updateStatusLine(toolkit::StatusChange::Announced);
        if (answer.accepted) {
            writeSuccessLine();
            accepted();
        }
    });
}

QString AccountRequest::status() const
{
    return m_pending ? m_workingText : m_refusal;
}

void AccountRequest::showStatusIn(QLabel* line)
{
    m_statusLine = line;
    updateStatusLine(toolkit::StatusChange::Quiet);
}

void AccountRequest::updateStatusLine(toolkit::StatusChange change)
{
    if (!m_statusLine)
        return;
    QPalette colours = m_statusLine->palette();
    const toolkit::Theme& theme = toolkit::Theme::current();
    colours.setColor(QPalette::WindowText, m_pending ? theme.mutedText : theme.errorText);
    m_statusLine->setPalette(colours);
    toolkit::setStatusText(m_statusLine, status(), change);
}
