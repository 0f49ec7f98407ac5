// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <chrono>

namespace server {

// One line per request on stderr, for whoever runs the server: what was
// asked, how it was answered, how long it took and from where. Never a body,
// so never a password, a hash or a key; the query is left out too, as the
// part of a path where secrets end up.
namespace RequestLog {

QByteArray line(const QByteArray& method, const QByteArray& target, int status,
                std::chrono::steady_clock::duration duration, const QByteArray& client);
// Writes one line whole, even with other threads writing too.
void write(const QByteArray& line);

} // namespace RequestLog

} // namespace server
