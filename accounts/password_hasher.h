#pragma once

#include "password_hash_limits.h"
#include "secret_bytes.h"

#include <QByteArray>

// Argon2id password hashes in libsodium's string form, at the given limits.
// Slow on purpose: use it on a worker thread only.
class PasswordHasher
{
public:
    explicit PasswordHasher(PasswordHashLimits limits);

    // Empty when hashing failed (libsodium unusable or out of memory).
    QByteArray hash(const SecretBytes& password) const;
    bool verify(const QByteArray& hash, const SecretBytes& password) const;
    bool needsRehash(const QByteArray& hash) const;

    // Costs what verify() costs, for an e-mail without an account, so the time
    // an answer takes does not tell whether the e-mail is registered.
    void verifyWithoutAccount(const SecretBytes& password) const;

private:
    PasswordHashLimits m_limits;
    QByteArray m_standInHash;
};
