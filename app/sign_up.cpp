// SPDX-License-Identifier: MIT

#include "app/sign_up.h"

#include "app/entry_form.h"
#include "app/entry_page_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/button.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"
#include "toolkit/text_field.h"

// Builds the sign-up form and sends its three texts as a registration request. The app bar is
// created first because its title also serves as the announced title, and pageWith then installs
// it above the form. Fields are added before the button, and the button is connected after
// pageWith has returned the page that the connection is tied to. The status text, the single
// request at a time and the pet page opened on acceptance come from the base class.
class SignupPageState final : public EntryPageState
{
public:
    SignupPageState() : EntryPageState(QStringLiteral("Signing up\u2026")) {}

    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* bar = new toolkit::AppBar(context, QStringLiteral("Quillabee"));
        bar->setTitleBold(true);

        EntryForm* form = newForm();
        form->add(toolkit::makeText(QStringLiteral("Sign Up"), toolkit::TextStyle().size(25)),
                  Qt::AlignHCenter);
        // The order of these three calls fixes the field numbers in the form key: name 0, e-mail
        // 1, password 2. Typing starts in the name.
        toolkit::TextField* name =
            form->addField(QStringLiteral("Name"), QStringLiteral("ex. John Doe"), false);
        toolkit::TextField* email = form->addField(QStringLiteral("Email Address"),
                                                   QStringLiteral("name@example.com"), false);
        toolkit::TextField* password =
            form->addField(QStringLiteral("Password"), QStringLiteral("9 Characters Only"), true);
        auto* signUp =
            new toolkit::Button(QStringLiteral("Sign Up"), toolkit::Button::Style::Raised);
        toolkit::setBold(signUp);
        // Enter in any of the three fields now clicks this button, so the keyboard and the pointer
        // share the one handler below.
        form->addSubmitButton(signUp);
        toolkit::Scaffold* page =
            pageWith(form, bar->title(),
                     QStringLiteral("Sign Up with your name, e-mail address and password."), bar);

        QObject::connect(
            signUp, &toolkit::Button::clicked, page, [this, context, name, email, password] {
                // Copies the three texts at the moment of the click; edits made while the request
                // is under way don't reach it.
                send(context, [name = name->text(), email = email->text(),
                               password = password->text()](accounts::AccountService& accounts,
                                                            const QObject* receiver,
                                                            accounts::AccountService::Reply reply) {
                    accounts.registerAccount(name, email, password, receiver, std::move(reply));
                });
            });
        return page;
    }
};

// Instantiated here because the header has just a forward declaration of SignupPageState, which
// isn't enough to create one.
template class toolkit::StatefulPage<SignupPageState>;
