// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace accounts {
class AccountService;
} // namespace accounts

// What the module quillabee-account-server-client exports: the client of
// the account server at `url` (https://HOST[:PORT]), also trusting the
// authorities in `authorityFile` (PEM) unless it is empty. Null, with a
// sentence for the player in `error`, when the address or the file cannot be
// used. The caller owns the service, deletes it before the application goes,
// and uses it from the thread that made it. The module stays loaded.
using MakeAccountServerClient = accounts::AccountService* (*)(const QString& url,
                                                              const QString& authorityFile,
                                                              QString& error);

// The name the game resolves.
inline constexpr char makeAccountServerClientSymbol[] = "quillabeeMakeAccountServerClient";
