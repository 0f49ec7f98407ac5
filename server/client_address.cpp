// SPDX-License-Identifier: MIT

#include "server/client_address.h"

#include <arpa/inet.h>
#include <cstring>

namespace server {

namespace ClientAddress {

namespace {

// What an IPv4 address mapped into IPv6 starts with.
constexpr unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

} // namespace

QByteArray throttleKey(const QByteArray& address)
{
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, address.constData(), bytes) == 1)
        return QByteArray("4:") + QByteArray(reinterpret_cast<const char*>(bytes), 4).toHex();
    if (inet_pton(AF_INET6, address.constData(), bytes) == 1) {
        if (std::memcmp(bytes, mappedPrefix, sizeof mappedPrefix) == 0)
            return QByteArray("4:") +
                   QByteArray(reinterpret_cast<const char*>(bytes + 12), 4).toHex();
        // Only the first 8 bytes, the /64, go into the key: "2001:db8:1:2::7" gives
        // "6:20010db800010002".
        return QByteArray("6:") + QByteArray(reinterpret_cast<const char*>(bytes), 8).toHex();
    }
    return QByteArray("other:") + address;
}

QByteArray network(const QByteArray& address)
{
    unsigned char bytes[16] = {};
    // IPv4 text fails to parse here and comes back unchanged, as does text that is no address.
    if (inet_pton(AF_INET6, address.constData(), bytes) != 1)
        return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(bytes, mappedPrefix, sizeof mappedPrefix) == 0)
        return inet_ntop(AF_INET, bytes + 12, text, sizeof text) ? QByteArray(text) : address;
    // With the lower half zeroed, every address of a /64 prints alike.
    std::memset(bytes + 8, 0, 8);
    return inet_ntop(AF_INET6, bytes, text, sizeof text) ? QByteArray(text) + "/64" : address;
}

} // namespace ClientAddress

} // namespace server
