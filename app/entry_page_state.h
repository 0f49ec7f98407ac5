// SPDX-License-Identifier: MIT

#pragma once

#include "app/account_request.h"
#include "toolkit/form_key.h"
#include "toolkit/page.h"

class EntryForm;

namespace toolkit {
class AppBar;
class BuildContext;
class Scaffold;
} // namespace toolkit

// What the login and sign-up pages share: typing starts in the first field,
// what was typed survives the page being covered, and one account request at
// a time, whose acceptance opens the pet page.
class EntryPageState : public toolkit::PageState
{
protected:
    // `workingText` is the status line while a request is under way.
    explicit EntryPageState(QString workingText);

    // A new, empty form bound to this page's fields.
    EntryForm* newForm();
    // The finished form on the game's background, below the app bar if there
    // is one, with the status line of this page's request at its foot. The
    // focus opens in a field, so a screen reader hears the page's title and
    // summary from a notice as well as from the page.
    toolkit::Scaffold* pageWith(EntryForm* form, const QString& title, const QString& summary,
                                toolkit::AppBar* appBar = nullptr);
    // Sends unless a request is under way; acceptance opens a pet page on
    // top of this one.
    void send(const toolkit::BuildContext& context, const AccountRequest::Send& request);

private:
    toolkit::FormKey m_formKey;
    AccountRequest m_accountRequest;
};
