// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

// The messages the test mail server (tests/server/mail-server-fixture, a
// CTest fixture) has taken, in the folder that QUILLABEE_TEST_MAIL_DIR names.
class MailFolder
{
public:
    struct Message
    {
        QByteArray sender;
        QByteArrayList recipients;
        QByteArray bytes; // as received, CRLF line ends
        QByteArray headers() const { return bytes.left(bytes.indexOf("\r\n\r\n")); }
        QByteArray body() const { return bytes.mid(bytes.indexOf("\r\n\r\n") + 4); }
        // The value of the one header `name`; empty when there is none.
        QByteArrayList header(const QByteArray& name) const;
    };

    MailFolder();
    bool isReady() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString relay() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(m_port); }
    // The two that take mail over TLS with a certificate no system trusts:
    // "smtp://…" offering STARTTLS, and "smtps://…".
    QString startTlsRelay() const;
    QString smtpsRelay() const;
    // One that takes mail only after AUTH as "quillabee", "relay password".
    QString loginRelay() const;

    // Every message so far for `recipient`.
    QList<Message> messagesFor(const QByteArray& recipient) const;
    // Waits up to `milliseconds` for `count` messages for `recipient`.
    QList<Message> waitFor(const QByteArray& recipient, int count = 1,
                           int milliseconds = 60'000) const;

private:
    QString relayOn(const char* scheme, const char* portFile) const;

    QString m_dir;
    QString m_folder;
    quint16 m_port = 0;
};
