// SPDX-License-Identifier: MIT

#pragma once

#include "server/http_answer.h"
#include "server/http_request.h"

#include <optional>

namespace server {

// The players' page under /account: forms to change a password, ask for a
// reset link, set a new password from one, and delete the account, each of
// which calls the JSON API from the page's own script. Its files are built
// into the server; nothing is read from disk when it runs.
//
// /account is the page; /account/reset the same page, opened at the form
// that sets a new password from a mailed link, whose token the script reads
// from the fragment. Every answer carries a policy that lets the page use
// nothing but its own files, be framed by no one, and send no Referer.
class AccountPage
{
public:
    // The answer for a request under /account; none for any other path,
    // which is the API's. Without resets the page has no form to ask for one
    // and /account/reset says so.
    static std::optional<HttpAnswer> answer(const HttpRequest& request, bool resetsOffered);

    static QByteArray contentSecurityPolicy();
};

} // namespace server
