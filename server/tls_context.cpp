// SPDX-License-Identifier: MIT

#include "server/tls_context.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace server {

namespace {

// OpenSSL's reason for the last failure, which names no file and shows
// nothing of a key.
QString openSslReason()
{
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? QString::fromLatin1(reason) : QStringLiteral("unknown reason");
}

// Why a file cannot be read at all, or empty when it can.
QString unreadable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("it does not exist");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return {};
}

// A key file with a passphrase is refused, not asked about on a terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

} // namespace

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

bool TlsContext::load(const QString& certificate, const QString& privateKey, QString& problem)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        problem = QStringLiteral("TLS cannot be set up: %1").arg(openSslReason());
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Idle connections hold no buffers; writes may be partial, as an
    // asynchronous stream's are.
    SSL_CTX_set_mode(m_context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                    SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                       SSL_OP_NO_COMPRESSION);
    // Resumption by tickets, which the client keeps, and no session cache
    // that would grow with every client.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_passwd_cb(m_context, noPassphrase);

    if (const QString why = unreadable(certificate); !why.isEmpty()) {
        problem = QStringLiteral("the certificate %1 cannot be read: %2").arg(certificate, why);
        return false;
    }
    if (const QString why = unreadable(privateKey); !why.isEmpty()) {
        problem = QStringLiteral("the private key %1 cannot be read: %2").arg(privateKey, why);
        return false;
    }
    const QByteArray certificatePath = QFile::encodeName(certificate);
    const QByteArray keyPath = QFile::encodeName(privateKey);
    if (SSL_CTX_use_certificate_chain_file(m_context, certificatePath.constData()) != 1) {
        problem = QStringLiteral("the certificate %1 is not a PEM certificate chain: %2")
                      .arg(certificate, openSslReason());
        return false;
    }
    const bool keyUsed =
        SSL_CTX_use_PrivateKey_file(m_context, keyPath.constData(), SSL_FILETYPE_PEM) == 1;
    if (!keyUsed && ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
        problem = QStringLiteral("the private key %1 is not an unencrypted PEM private key: %2")
                      .arg(privateKey, openSslReason());
        return false;
    }
    if (!keyUsed || SSL_CTX_check_private_key(m_context) != 1) {
        ERR_clear_error();
        problem = QStringLiteral("the private key %1 does not belong to the certificate %2")
                      .arg(privateKey, certificate);
        return false;
    }
    return true;
}

} // namespace server
