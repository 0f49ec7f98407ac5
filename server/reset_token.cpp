// SPDX-License-Identifier: MIT

#include "server/reset_token.h"

#include <sodium.h>

namespace server::ResetToken {

namespace {

// Makes the secret of a reset link and turns one that comes back into the key it is stored under.
// Both ways share these sizes, and the hash is taken over the 32 decoded bytes, not over the text.
constexpr int secretBytes = 32;
// base64url of 32 bytes without padding.
constexpr int tokenLength = 43;

} // namespace

QByteArray make()
{
    unsigned char secret[secretBytes];
    randombytes_buf(secret, sizeof secret);
    QByteArray token =
        QByteArray(reinterpret_cast<const char*>(secret), sizeof secret)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // A plain memset of a buffer about to go out of scope may be optimised away; this one is not.
    sodium_memzero(secret, sizeof secret);
    return token;
}

QByteArray hashOf(const QByteArray& token)
{
    if (token.size() != tokenLength)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        token, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != secretBytes)
        return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                       secretBytes);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

} // namespace server::ResetToken
