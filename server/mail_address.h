// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace server {

// The one rule for an address this server writes into an SMTP envelope or a
// header (the sender's, a reset mail's recipient): a bare address, one
// "@" between a local part and a domain, and nothing that could end a line,
// open a comment or a second address, or close the envelope's "<…>". Bytes
// above ASCII pass, as UTF-8 addresses do.
namespace MailAddress {

bool isPlain(const QByteArray& address);

} // namespace MailAddress

} // namespace server
