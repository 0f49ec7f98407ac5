// SPDX-License-Identifier: MIT

#include "app/entry_page_state.h"

#include "app/animal_page.h"
#include "app/entry_form.h"
#include "toolkit/accessibility.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"

// Keeps one form key and one account request in the page state, so a form from newForm takes up
// the same fields again and pageWith shows the same request's status in it, whichever form send
// was called from.
EntryPageState::EntryPageState(QString workingText) : m_accountRequest(std::move(workingText))
{
    m_formKey.focusedField = 0;
}

EntryForm* EntryPageState::newForm()
{
    return new EntryForm(m_formKey);
}

toolkit::Scaffold* EntryPageState::pageWith(EntryForm* form, const QString& title,
                                            const QString& summary, toolkit::AppBar* appBar)
{
    // Comes last because the form's column shows its widgets in the order they were added.
    form->addStatusLine(m_accountRequest);
    auto* page = new toolkit::Scaffold;
    // Before the body, so that Tab reaches the bar's controls first.
    if (appBar)
        page->setAppBar(appBar);
    page->setBackground(QStringLiteral("assets/images/Background.png"));
    page->setBody(form, toolkit::FitArea::Overflow::Scroll);
    toolkit::setPageAnnouncement(page, title, summary);
    toolkit::addPageNotice(page);
    return page;
}

void EntryPageState::send(const toolkit::BuildContext& context, const AccountRequest::Send& request)
{
    // The context is captured by copy, so the callback doesn't depend on the caller's reference.
    m_accountRequest.start(request, [context] { toolkit::openPage<AnimalPage>(context); });
}
