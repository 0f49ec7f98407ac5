// SPDX-License-Identifier: MIT

#include "server/smtp_relay.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace server {

namespace {

// What the read callback hands curl, a piece at a time.
struct MessageSource
{
    // Borrowed, not copied: it points at the message passed to send(), which stays alive for the
    // whole blocking transfer.
    const QByteArray* message = nullptr;
    // Bytes already handed over, from 0 up to the message's size.
    qsizetype sent = 0;
};

// curl calls this again and again until it returns 0, which marks the end of the mail. With a
// 100,000-byte message and a 65,536-byte buffer it returns 65,536, then 34,464, then 0.
size_t readMessage(char* buffer, size_t size, size_t count, void* data)
{
    auto* source = static_cast<MessageSource*>(data);
    const qsizetype left = source->message->size() - source->sent;
    const qsizetype piece = std::min<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, source->message->constData() + source->sent, size_t(piece));
    source->sent += piece;
    return size_t(piece);
}

// A result other than 0 makes curl abort the transfer, so curl_easy_perform() returns an error and
// send() reports failure. curl calls this about once a second even when no data moves, so a
// stalled relay is noticed too.
int checkGiveUp(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* giveUpAt = static_cast<const SmtpRelay::GiveUpAt*>(data);
    if (giveUpAt == nullptr)
        return 0;
    // Loaded afresh on each call, so a deadline moved during the transfer takes effect. Both sides
    // are raw steady clock ticks, not milliseconds.
    return std::chrono::steady_clock::now().time_since_epoch().count() >= giveUpAt->load() ? 1 : 0;
}

// Frees both on every way out of send(). curl does not copy the recipient list, so it has to live
// until the transfer is over.
struct CurlHandle
{
    CURL* handle = curl_easy_init();
    curl_slist* recipients = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(recipients);
        curl_easy_cleanup(handle);
    }
};

} // namespace

SmtpRelay::SmtpRelay(QByteArray url, bool loopback, QByteArray from,
                     std::shared_ptr<const MailCredentials> credentials, Timeouts timeouts)
    : m_url(std::move(url)), m_loopback(loopback), m_from(std::move(from)),
      m_credentials(std::move(credentials)), m_timeouts(timeouts)
{
    // Once, before any thread sends: curl's own setup of OpenSSL.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool SmtpRelay::send(const QByteArray& to, const QByteArray& message, QString& problem,
                     const GiveUpAt* giveUpAt) const
{
    CurlHandle curl;
    if (curl.handle == nullptr) {
        problem = QStringLiteral("libcurl could not make a handle");
        return false;
    }
    CURL* handle = curl.handle;
    const QByteArray sender = '<' + m_from + '>';
    const QByteArray recipient = '<' + to + '>';
    curl.recipients = curl_slist_append(nullptr, recipient.constData());
    MessageSource source{&message, 0};
    // Starts empty so that the failure path can tell whether curl wrote a message of its own.
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, m_url.constData());
    // Whatever a redirect or a typing mistake might ask, SMTP alone.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // With CURLUSESSL_ALL the transfer fails if TLS cannot be had; with CURLUSESSL_TRY it goes on
    // in plain text.
    curl_easy_setopt(handle, CURLOPT_USE_SSL,
                     m_loopback ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, curl.recipients);
    // Without this curl would not send a mail body, and readMessage() would not be called.
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    // The connect limit runs inside the total one: with the default Timeouts, connecting may take
    // 15 of the 60 seconds.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connect.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(m_timeouts.total.count()));
    // Threads of a process that has signal handlers of its own: no alarm().
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    // Progress calls are off by default; without this line checkGiveUp() would never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkGiveUp);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<GiveUpAt*>(giveUpAt));
    if (m_credentials != nullptr && !m_credentials->isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, m_credentials->user().c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, m_credentials->password().c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK)
        return true;
    // Stays 0 when no reply came, as when the connection is refused, and then the message has no
    // suffix. A reply of 535 adds " (the relay answered 535)".
    long reply = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
    // curl's buffer names the step and the relay's reply code, never the
    // envelope's addresses.
    problem =
        QStringLiteral("%1%2")
            .arg(QString::fromUtf8(error[0] != '\0' ? error : curl_easy_strerror(code)))
            .arg(reply != 0 ? QStringLiteral(" (the relay answered %1)").arg(reply) : QString());
    return false;
}

} // namespace server
