// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace server {

// What the throttle counts a client's failures under, and the connection cap
// its open connections: an IPv4 address whole, an IPv6 address by its /64,
// the least a single subscriber is usually given, so that hopping between the
// addresses of one network gains nothing. An IPv4 address mapped into IPv6
// counts as the IPv4 address it is.
namespace ClientAddress {

// `address` as text ("192.0.2.7", "2001:db8::1"); something else is kept as
// it is, so it still has a key of its own.
QByteArray throttleKey(const QByteArray& address);
// The same grouping as text, for the log: "192.0.2.7", "2001:db8:1:2::/64";
// something else as it is.
QByteArray network(const QByteArray& address);

} // namespace ClientAddress

} // namespace server
