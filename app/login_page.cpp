// SPDX-License-Identifier: MIT

#include "app/login_page.h"

#include "app/entry_form.h"
#include "app/entry_page_state.h"
#include "app/sign_up.h"
#include "toolkit/asset_picture.h"
#include "toolkit/button.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"
#include "toolkit/text_field.h"

// Builds the login form and turns a click on its button into a sign-in request. The form comes
// from the base class, is filled from top to bottom, and is then wrapped by pageWith, which adds
// the status line and returns the page. The connections are made last because they use that page
// as their context object. A login click passes the typed text to send, which opens the pet page
// on acceptance; the other button opens the sign-up page without sending anything.
class LoginPageState final : public EntryPageState
{
public:
    LoginPageState() : EntryPageState(QStringLiteral("Logging in\u2026")) {}

    QWidget* build(const toolkit::BuildContext& context) override
    {
        EntryForm* form = newForm();
        auto* logo = new toolkit::AssetPicture(QStringLiteral("assets/images/logo.png"),
                                               toolkit::AssetPicture::Scaling::Fit);
        logo->setFixedSize(140, 140);
        logo->setAccessibleName(QStringLiteral("Quillabee"));
        form->add(logo, Qt::AlignHCenter);
        form->add(
            toolkit::makeText(QStringLiteral("Login Information"), toolkit::TextStyle().size(25)),
            Qt::AlignHCenter);
        toolkit::TextField* email = form->addField(QStringLiteral("Email Address"),
                                                   QStringLiteral("name@example.com"), false);
        toolkit::TextField* password =
            form->addField(QStringLiteral("Password"), QStringLiteral("9 Characters Only"), true);
        auto* signUp = new toolkit::Button(QStringLiteral("Don't have an account?"),
                                           toolkit::Button::Style::Text);
        auto* login = new toolkit::Button(QStringLiteral("Login"), toolkit::Button::Style::Raised);
        toolkit::setBold(signUp);
        toolkit::setBold(login);
        form->add(signUp, Qt::AlignHCenter);
        // Must follow both addField calls, since it connects Enter for just the fields the form
        // has at this moment.
        form->addSubmitButton(login);
        toolkit::Scaffold* page =
            pageWith(form, QStringLiteral("Login Information"),
                     QStringLiteral("Log in with your e-mail address and password, or sign up."));

        // With page as the context object, the connection ends when the page is destroyed. The
        // lambda copies context because the reference belongs to the build call.
        QObject::connect(signUp, &toolkit::Button::clicked, page,
                         [context] { toolkit::openPage<SignupPage>(context); });
        QObject::connect(login, &toolkit::Button::clicked, page, [this, context, email, password] {
            // The text is read at the click and copied into the request, so the request holds what
            // was typed then and doesn't depend on the field widgets afterwards.
            send(context, [email = email->text(), password = password->text()](
                              accounts::AccountService& accounts, const QObject* receiver,
                              accounts::AccountService::Reply reply) {
                accounts.signIn(email, password, receiver, std::move(reply));
            });
        });
        return page;
    }
};

// The header declares this instantiation extern, so it has to be made once, here, where
// LoginPageState is a complete type.
template class toolkit::StatefulPage<LoginPageState>;
