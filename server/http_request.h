// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace server {

// What the request handler needs of one HTTP request, once the HTTP library
// has read it within its limits.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the path, with any query
    QByteArray contentType;
    bool hasContentLength = false;
    QByteArray body;
    QByteArray clientAddress; // as text, such as "192.0.2.7" or "2001:db8::1"
};

} // namespace server
