// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <chrono>

namespace server {

// The texts for the player that only the server has; the rest come from
// accounts::AccountMessages, so an answer reads the same from either store.
// None names a path or anything else of the server's own.
namespace ServerMessages {

QString badRequest();
QString notFound();
QString methodNotAllowed();
QString lengthRequired();
QString bodyTooLarge();
QString headersTooLarge();
QString unsupportedMediaType();
// Failed sign-ins of this account from this address, or from this address
// on many accounts.
QString tooManyAttempts(std::chrono::seconds wait);
// Failed sign-ins of this account from many addresses together: the owner
// waits too, and is told why.
QString tooManyAttemptsOnAccount(std::chrono::seconds wait);
QString tooManySignUps(std::chrono::seconds wait);
QString busy();
// The server was started without a mail server, so it sends no reset links.
QString resetsOff();
QString unavailable();

} // namespace ServerMessages

} // namespace server
