// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

namespace accounts {
class AccountService;
} // namespace accounts

// The client of an account server lives in a module of its own
// (quillabee-account-server-client), with Qt Network and what that loads,
// so that a game without an account server never maps them. This loads it,
// at the moment a server is asked for, and makes the client.
class AccountServerModule
{
public:
    // Where the module is looked for, first to last: beside the program (the
    // build tree, Windows), then lib/games/quillabee beside the program's
    // folder (/usr/games and /usr/lib/games/quillabee). Only those: never the
    // current folder or a search path. Needs a QCoreApplication.
    static QStringList installedFolders();

    // The client of the server at `url`, trusting the authorities in
    // `authorityFile` too unless it is empty; or a sentence for the player,
    // when the module cannot be loaded or the address or file cannot be used.
    static std::variant<std::unique_ptr<accounts::AccountService>, QString>
    makeClient(const QString& url, const QString& authorityFile,
               const QStringList& folders = installedFolders());
};
