// SPDX-License-Identifier: MIT

#pragma once

#include "server/mail_credentials.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace server {

// The mail server the operator named, reached through libcurl's SMTP: one
// connection a mail, TLS always (STARTTLS, which must be offered, or TLS
// from the start with smtps://) except on this machine's own addresses,
// where STARTTLS is only tried; the relay's certificate checked against the
// system's authorities as curl does by default. Safe to use from several
// threads at once: every send has a handle of its own.
class SmtpRelay
{
public:
    struct Timeouts
    {
        std::chrono::milliseconds connect{std::chrono::seconds(15)};
        // The whole of one mail, greeting to QUIT.
        std::chrono::milliseconds total{std::chrono::seconds(60)};
    };

    // `url` and `loopback` as ServerOptions keeps them; `credentials` may
    // be empty.
    SmtpRelay(QByteArray url, bool loopback, QByteArray from,
              std::shared_ptr<const MailCredentials> credentials, Timeouts timeouts);

    const QByteArray& from() const { return m_from; }

    // Hands `message`, whole with its headers and CRLF line ends, to the
    // relay for `to`; curl adds the dots a line starting with one needs.
    // False with `problem`, one line that names neither the address nor
    // anything of the message, when the relay could not be reached or did
    // not take it. Ends early, within a second, once the steady clock
    // passes `*giveUpAt` (its time since the epoch, which may change while
    // the mail is on its way).
    using GiveUpAt = std::atomic<std::chrono::steady_clock::rep>;
    bool send(const QByteArray& to, const QByteArray& message, QString& problem,
              const GiveUpAt* giveUpAt = nullptr) const;

private:
    QByteArray m_url;
    bool m_loopback = false;
    QByteArray m_from;
    std::shared_ptr<const MailCredentials> m_credentials;
    Timeouts m_timeouts;
};

} // namespace server
