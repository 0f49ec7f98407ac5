// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <mutex>
#include <openssl/ssl.h>

namespace server {

// The server's side of TLS 1.2 and 1.3: its certificate chain and private
// key, from PEM files, read again from the same files on reload(). A
// connection is made with the pair loaded at the time and keeps it for its
// whole life, whatever is loaded after. Connections are made on every
// network thread while the main one reloads.
class TlsContext
{
public:
    TlsContext() = default;
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // False with a one-line `problem` that names the file and what is wrong
    // with it, never what it holds; what was loaded before stays loaded.
    bool load(const QString& certificate, const QString& privateKey, QString& problem);
    // load() again from the files it was last given.
    bool reload(QString& problem);

    // A new connection's TLS state, owned by the caller, made with the pair
    // loaded now; null when OpenSSL has no memory for it.
    SSL* newSession() const;
    // "2027-02-03 12:00 UTC": when the loaded certificate expires.
    QString validUntil() const;
    QString certificatePath() const { return m_certificate; }

private:
    QString m_certificate;
    QString m_privateKey;
    // Guards m_context against a reload while another thread makes a
    // session; the thread that loads reads it without.
    mutable std::mutex m_mutex;
    SSL_CTX* m_context = nullptr;
};

} // namespace server
