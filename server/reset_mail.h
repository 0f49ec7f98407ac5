// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QDateTime>

namespace server {

// The mail that carries a password reset link, as it goes to the relay:
// plain text in UTF-8, lines ending in CRLF. The account's name is what a
// player typed and may hold anything, so it appears in the body alone, on
// a line of its own making: every control character (CR and LF among them)
// becomes a space and it is cut short, so it can start no header, no line
// of its own and no lone "." that would end the message. The addresses are
// MailAddress::isPlain() ones, which the caller checks.
namespace ResetMail {

// The link a mail carries for `token`; `publicUrl` ends in "/".
QByteArray linkFor(const QByteArray& publicUrl, const QByteArray& token);
// The name as the greeting shows it.
QString greetingName(const QByteArray& name);
QByteArray compose(const QByteArray& from, const QByteArray& to, const QByteArray& name,
                   const QByteArray& link, const QDateTime& now);

} // namespace ResetMail

} // namespace server
