// SPDX-License-Identifier: MIT

#include "server/tls_context.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <memory>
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

struct ContextFree
{
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using OwnedContext = std::unique_ptr<SSL_CTX, ContextFree>;

// A context with the pair in it, or none with `problem` saying why.
OwnedContext makeContext(const QString& certificate, const QString& privateKey, QString& problem)
{
    OwnedContext context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        problem = QStringLiteral("TLS cannot be set up: %1").arg(openSslReason());
        return nullptr;
    }
    SSL_CTX* const ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Idle connections hold no buffers; writes may be partial, as an
    // asynchronous stream's are.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                              SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A request comes in one small record: read it, and whatever follows,
    // with one system call rather than its header first and its body next.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                 SSL_OP_NO_COMPRESSION);
    // Resumption by tickets, which the client keeps, and no session cache
    // that would grow with every client.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_passwd_cb(ctx, noPassphrase);

    if (const QString why = unreadable(certificate); !why.isEmpty()) {
        problem = QStringLiteral("the certificate %1 cannot be read: %2").arg(certificate, why);
        return nullptr;
    }
    if (const QString why = unreadable(privateKey); !why.isEmpty()) {
        problem = QStringLiteral("the private key %1 cannot be read: %2").arg(privateKey, why);
        return nullptr;
    }
    const QByteArray certificatePath = QFile::encodeName(certificate);
    const QByteArray keyPath = QFile::encodeName(privateKey);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificatePath.constData()) != 1) {
        problem = QStringLiteral("the certificate %1 is not a PEM certificate chain: %2")
                      .arg(certificate, openSslReason());
        return nullptr;
    }
    const bool keyUsed =
        SSL_CTX_use_PrivateKey_file(ctx, keyPath.constData(), SSL_FILETYPE_PEM) == 1;
    if (!keyUsed && ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
        problem = QStringLiteral("the private key %1 is not an unencrypted PEM private key: %2")
                      .arg(privateKey, openSslReason());
        return nullptr;
    }
    if (!keyUsed || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        problem = QStringLiteral("the private key %1 does not belong to the certificate %2")
                      .arg(privateKey, certificate);
        return nullptr;
    }
    return context;
}

} // namespace

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

bool TlsContext::load(const QString& certificate, const QString& privateKey, QString& problem)
{
    OwnedContext context = makeContext(certificate, privateKey, problem);
    if (!context)
        return false;
    // Every connection's SSL object holds a reference to the context it was
    // made with (SSL_new takes one, SSL_free gives it back), so letting go of
    // the old context here frees it only once the last connection made with
    // it has closed.
    {
        const std::lock_guard lock(m_mutex);
        SSL_CTX_free(m_context);
        m_context = context.release();
    }
    m_certificate = certificate;
    m_privateKey = privateKey;
    return true;
}

bool TlsContext::reload(QString& problem)
{
    return load(m_certificate, m_privateKey, problem);
}

SSL* TlsContext::newSession() const
{
    const std::lock_guard lock(m_mutex);
    return m_context ? SSL_new(m_context) : nullptr;
}

QString TlsContext::validUntil() const
{
    const X509* certificate = m_context ? SSL_CTX_get0_certificate(m_context) : nullptr;
    std::tm until{};
    if (!certificate || ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &until) != 1)
        return QStringLiteral("an unknown time");
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &until);
    return QString::fromLatin1(text);
}

} // namespace server
