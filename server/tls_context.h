// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <openssl/ssl.h>

namespace server {

// The server's side of TLS 1.2 and 1.3: its certificate chain and private
// key, from PEM files.
class TlsContext
{
public:
    TlsContext() = default;
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // False with a one-line `problem` that names the file and what is wrong
    // with it, never what it holds.
    bool load(const QString& certificate, const QString& privateKey, QString& problem);

    SSL_CTX* get() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

} // namespace server
