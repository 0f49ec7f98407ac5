// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace accounts {

// A password as UTF-8 bytes in a buffer this program owns, wiped when it goes
// away. Move-only, so no stray copy outlives the wipe.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(QStringView text);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const char* data() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    std::size_t size() const { return m_bytes.size(); }

private:
    void wipe();

    std::vector<unsigned char> m_bytes;
};

} // namespace accounts
