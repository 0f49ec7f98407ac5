// SPDX-License-Identifier: MIT

#include "server/client_address.h"

#include <arpa/inet.h>
#include <cstring>

namespace server {

namespace ClientAddress {

QByteArray throttleKey(const QByteArray& address)
{
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, address.constData(), bytes) == 1)
        return QByteArray("4:") + QByteArray(reinterpret_cast<const char*>(bytes), 4).toHex();
    if (inet_pton(AF_INET6, address.constData(), bytes) == 1) {
        static constexpr unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes, mappedPrefix, sizeof mappedPrefix) == 0)
            return QByteArray("4:") +
                   QByteArray(reinterpret_cast<const char*>(bytes + 12), 4).toHex();
        return QByteArray("6:") + QByteArray(reinterpret_cast<const char*>(bytes), 8).toHex();
    }
    return QByteArray("other:") + address;
}

} // namespace ClientAddress

} // namespace server
