// SPDX-License-Identifier: MIT

#include "accounts/password_hasher.h"

#include <QList>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace accounts {

namespace {

struct HashCost
{
    unsigned long long operations = 0;
    unsigned long long memoryKiB = 0;
    unsigned long long lanes = 0;
};

// Reads "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>".
std::optional<HashCost> costOf(const QByteArray& hash)
{
    // The string starts with '$', so the first of the six parts is empty; the settings are part 3,
    // the salt part 4 and the hash part 5.
    const QList<QByteArray> parts = hash.split('$');
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != "argon2id" || parts[2] != "v=19")
        return std::nullopt;
    const QList<QByteArray> settings = parts[3].split(',');
    if (settings.size() != 3)
        return std::nullopt;
    HashCost cost;
    const std::pair<const char*, unsigned long long*> fields[] = {
        {"m=", &cost.memoryKiB}, {"t=", &cost.operations}, {"p=", &cost.lanes}};
    for (qsizetype i = 0; i < 3; ++i) {
        if (!settings[i].startsWith(fields[i].first))
            return std::nullopt;
        // toULongLong() clears ok on an empty or overflowing number, but it accepts a leading '+',
        // which is why isWellFormed() looks at the digits again.
        bool ok = false;
        *fields[i].second = settings[i].mid(2).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return cost;
}

// Headroom for hashes made after the limits are raised, and no more.
constexpr unsigned long long ceilingFactor = 4;

} // namespace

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
    ++m_verifications;
    // constData() is NUL-terminated, which is all libsodium reads.
    return !hash.isEmpty() &&
           crypto_pwhash_str_verify(hash.constData(), password.data(), password.size()) == 0;
}

// True for any difference from the current limits, higher ones included, and for a string
// libsodium cannot parse; isCheaper() looks only for lower limits.
bool PasswordHasher::needsRehash(const QByteArray& hash) const
{
    return crypto_pwhash_str_needs_rehash(hash.constData(), m_limits.operations,
                                          m_limits.memoryBytes) != 0;
}

void PasswordHasher::verifyWithoutAccount(const SecretBytes& password) const
{
    verify(m_standInHash, password);
}

bool PasswordHasher::isVerifiable(const QByteArray& hash) const
{
    const auto cost = costOf(hash);
    if (!cost)
        return false;
    // Taking the larger limit keeps hashes at the shipped cost verifiable even when this object
    // runs at lower limits. If the larger memory limit is 64 MiB, the ceiling is 4 * 67108864 /
    // 1024 = 262144 KiB.
    const PasswordHashLimits shipped = PasswordHashLimits::interactive();
    const unsigned long long maxOperations =
        ceilingFactor * std::max(m_limits.operations, shipped.operations);
    const unsigned long long maxMemoryKiB =
        ceilingFactor * std::max(m_limits.memoryBytes, shipped.memoryBytes) / 1024;
    // libsodium always hashes with one lane.
    return cost->operations <= maxOperations && cost->memoryKiB <= maxMemoryKiB && cost->lanes == 1;
}

bool PasswordHasher::isWellFormed(const QByteArray& hash)
{
    const auto cost = costOf(hash);
    const PasswordHashLimits shipped = PasswordHashLimits::interactive();
    if (!cost || cost->lanes != 1 || cost->operations < crypto_pwhash_argon2id_OPSLIMIT_MIN ||
        cost->memoryKiB < crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024 ||
        cost->operations > ceilingFactor * shipped.operations ||
        cost->memoryKiB > ceilingFactor * shipped.memoryBytes / 1024)
        return false;
    // Numbers as libsodium writes them: no sign, no leading zero.
    const QList<QByteArray> parts = hash.split('$');
    // costOf() succeeded, so parts[3] exists and holds three settings. Index 2 is the first
    // character after "m=", "t=" or "p=": "t=03" is refused here.
    for (const QByteArray& setting : parts[3].split(',')) {
        if (setting.size() < 3 || !std::isdigit(static_cast<unsigned char>(setting[2])) ||
            (setting[2] == '0' && setting.size() > 3))
            return false;
    }
    // 16 bytes of salt and 32 of hash; libsodium's decoder refuses padding
    // and stray low bits, so each has one spelling only.
    const std::pair<const QByteArray&, size_t> encoded[] = {{parts[4], 16}, {parts[5], 32}};
    // The buffer fits the longer of the two, so longer text fails to decode. Because an end
    // pointer is passed, decoding stops at a foreign character without failing; comparing it with
    // the end of the text catches that.
    for (const auto& [text, bytes] : encoded) {
        unsigned char decoded[32];
        size_t length = 0;
        const char* end = nullptr;
        if (sodium_base642bin(decoded, sizeof decoded, text.constData(), size_t(text.size()),
                              nullptr, &length, &end,
                              sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
            end != text.constData() + text.size() || length != bytes)
            return false;
    }
    return true;
}

// False when the cost cannot be read. The limit is rounded down to KiB as libsodium does when
// writing it: a limit of 10000 bytes is stored as m=9, and comparing 9216 bytes with 10000 would
// call a fresh hash cheaper.
bool PasswordHasher::isCheaper(const QByteArray& hash) const
{
    const auto cost = costOf(hash);
    return cost && (cost->operations < m_limits.operations ||
                    cost->memoryKiB < m_limits.memoryBytes / 1024);
}

} // namespace accounts
