// SPDX-License-Identifier: MIT

#include "accounts/secret_bytes.h"

#include <QStringEncoder>

#include <sodium.h>

namespace accounts {

// Encodes text as UTF-8 into a buffer of its own and overwrites the bytes before that buffer is
// freed or replaced. Moves hand the buffer over and leave the source empty.
SecretBytes::SecretBytes(QStringView text)
{
    // Encode straight into our own buffer: a QByteArray from toUtf8() would be
    // freed unwiped.
    QStringEncoder encoder(QStringEncoder::Utf8);
    m_bytes.resize(encoder.requiredSpace(text.size()));
    char* end = encoder.appendToBuffer(reinterpret_cast<char*>(m_bytes.data()), text);
    const auto used = static_cast<std::size_t>(end - reinterpret_cast<char*>(m_bytes.data()));
    // requiredSpace() is an upper bound, so the unused tail is cleared before the resize puts it
    // out of wipe()'s reach.
    sodium_memzero(m_bytes.data() + used, m_bytes.size() - used);
    m_bytes.resize(used);
}

SecretBytes::~SecretBytes()
{
    wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // Must come before the move, which frees the old buffer.
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void SecretBytes::wipe()
{
    if (!m_bytes.empty())
        sodium_memzero(m_bytes.data(), m_bytes.size());
}

} // namespace accounts
