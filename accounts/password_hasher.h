// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/password_hash_limits.h"
#include "accounts/secret_bytes.h"

#include <QByteArray>

namespace accounts {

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

    // False for a hash that is not Argon2id in libsodium's form, or whose cost
    // lies far above both these limits and the shipped ones: verifying an
    // edited t=4294967295 would never end, and nothing could stop it.
    bool isVerifiable(const QByteArray& hash) const;
    // Stricter than isVerifiable(), for hashes that come from outside: also
    // the salt and the hash themselves, of the lengths libsodium writes, in
    // canonical base64, and limits no lower than libsodium's least.
    static bool isWellFormed(const QByteArray& hash);
    // True for a hash made at lower limits than these, which verifies faster
    // than the stand-in hash.
    bool isCheaper(const QByteArray& hash) const;

    // Costs what verify() costs, for an e-mail without an account, so the time
    // an answer takes does not tell whether the e-mail is registered.
    void verifyWithoutAccount(const SecretBytes& password) const;

    // For tests: the stand-in hash must cost what a real one costs.
    const QByteArray& standInHash() const { return m_standInHash; }
    // For tests: how many hashes verify() has computed, stand-ins included.
    int verifications() const { return m_verifications; }

private:
    PasswordHashLimits m_limits;
    QByteArray m_standInHash;
    mutable int m_verifications = 0;
};

} // namespace accounts
