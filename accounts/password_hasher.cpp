#include "password_hasher.h"

#include <sodium.h>

#include <array>

PasswordHasher::PasswordHasher(PasswordHashLimits limits) : m_limits(limits)
{
    if (sodium_init() < 0)
        return;
    std::array<char, 32> randomPassword;
    randombytes_buf(randomPassword.data(), randomPassword.size());
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, randomPassword.data(), randomPassword.size(), m_limits.operations,
                          m_limits.memoryBytes) == 0)
        m_standInHash = QByteArray(out);
    sodium_memzero(randomPassword.data(), randomPassword.size());
}

QByteArray PasswordHasher::hash(const SecretBytes& password) const
{
    if (sodium_init() < 0)
        return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), m_limits.operations,
                          m_limits.memoryBytes) != 0)
        return {};
    return QByteArray(out);
}

bool PasswordHasher::verify(const QByteArray& hash, const SecretBytes& password) const
{
    // constData() is NUL-terminated, which is all libsodium reads.
    return !hash.isEmpty() &&
           crypto_pwhash_str_verify(hash.constData(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needsRehash(const QByteArray& hash) const
{
    return crypto_pwhash_str_needs_rehash(hash.constData(), m_limits.operations,
                                          m_limits.memoryBytes) != 0;
}

void PasswordHasher::verifyWithoutAccount(const SecretBytes& password) const
{
    verify(m_standInHash, password);
}
