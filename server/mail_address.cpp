// SPDX-License-Identifier: MIT

#include "server/mail_address.h"

namespace server::MailAddress {

// Tests the length and the number of "@" first, then every byte, then the parts around the one
// "@"; an empty address already fails at the count.
bool isPlain(const QByteArray& address)
{
    // RFC 5321's longest path, less its angle brackets.
    constexpr qsizetype longest = 254;
    static const QByteArray special = QByteArrayLiteral("<>()[],;:\\\"");
    if (address.size() > longest || address.count('@') != 1)
        return false;
    for (const char c : address) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xc3 would be negative and
        // be refused as if below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || special.contains(c))
            return false;
    }
    const qsizetype at = address.indexOf('@');
    const QByteArray domain = address.mid(at + 1);
    return at > 0 && !domain.isEmpty() && !domain.startsWith('.') && !domain.endsWith('.');
}

} // namespace server::MailAddress
