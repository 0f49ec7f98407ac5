// SPDX-License-Identifier: MIT

#include "accounts/account_server_client_module.h"

#include "accounts/account_server_client.h"

#include <QtGlobal>

#include <memory>

// Turns an address and an optional certificate file into a client object for a caller that finds
// this function by its exported name. Each step that fails writes its sentence to `error` and
// returns null before any client is made.
extern "C" Q_DECL_EXPORT accounts::AccountService*
quillabeeMakeAccountServerClient(const QString& url, const QString& authorityFile, QString& error)
{
    // Checked against the exported name at compile time.
    [[maybe_unused]] const MakeAccountServerClient signature = &quillabeeMakeAccountServerClient;
    auto address = accounts::AccountServerAddress::fromText(url);
    if (const auto* message = std::get_if<QString>(&address)) {
        error = *message;
        return nullptr;
    }
    auto& chosen = std::get<accounts::AccountServerAddress>(address);
    if (!authorityFile.isEmpty()) {
        if (const std::optional<QString> problem = chosen.trustAuthoritiesIn(authorityFile)) {
            error = *problem;
            return nullptr;
        }
    }
    // The unique_ptr gives up ownership here, so the caller must delete the result; `error` keeps
    // its old content.
    return std::make_unique<accounts::AccountServerClient>(std::move(chosen)).release();
}
