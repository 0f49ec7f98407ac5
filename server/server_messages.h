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
QString tooManyAttempts(std::chrono::seconds wait);
QString busy();
QString unavailable();

} // namespace ServerMessages

} // namespace server
