// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <chrono>

namespace server {

// The secret of a password reset link: 32 random bytes, written base64url
// without padding into the link's fragment, so that it reaches no log and no
// Referer. The store keeps only its SHA-256, which is enough for a secret
// this long: no list of guesses reaches it.
namespace ResetToken {

inline constexpr std::chrono::minutes validFor{30};

// A new token, as the link carries it.
QByteArray make();
// What the store keeps of a token as a link carried it; empty for anything
// that is not the form make() writes, which then matches no link.
QByteArray hashOf(const QByteArray& token);

} // namespace ResetToken

} // namespace server
