// SPDX-License-Identifier: MIT

#include "app/sign_up.h"

#include "app/account_request.h"
#include "app/animal_page.h"
#include "app/entry_form.h"
#include "toolkit/app_bar.h"
#include "toolkit/button.h"
#include "toolkit/form_key.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"
#include "toolkit/text_field.h"

class SignupPageState final : public toolkit::PageState
{
public:
    // Typing starts in the first field.
    SignupPageState() { formKey.focusedField = 0; }

    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* page = new toolkit::Scaffold;
        auto* bar = new toolkit::AppBar(context, QStringLiteral("Quillabee"));
        bar->setTitleBold(true);
        page->setAppBar(bar);
        page->setBackground(QStringLiteral("assets/images/Background.png"));

        auto* form = new EntryForm;
        form->add(toolkit::makeText(QStringLiteral("Sign Up"), toolkit::TextStyle().size(25)),
                  Qt::AlignHCenter);
        auto* name = new toolkit::TextField(formKey, 0, QStringLiteral("Name"),
                                            QStringLiteral("ex. John Doe"), false);
        auto* email = new toolkit::TextField(formKey, 1, QStringLiteral("Email Address"),
                                             QStringLiteral("name@example.com"), false);
        auto* password = new toolkit::TextField(formKey, 2, QStringLiteral("Password"),
                                                QStringLiteral("9 Characters Only"), true);
        form->add(name);
        form->add(email);
        form->add(password);
        auto* signUp =
            new toolkit::Button(QStringLiteral("Sign Up"), toolkit::Button::Style::Raised);
        toolkit::setBold(signUp);
        form->add(signUp);
        form->addStatusLine(request);
        page->setBody(form);

        QObject::connect(
            signUp, &toolkit::Button::clicked, page, [this, context, name, email, password] {
                request.start(
                    [name = name->text(), email = email->text(), password = password->text()](
                        accounts::AccountService& accounts, const QObject* receiver,
                        accounts::AccountService::Reply reply) {
                        accounts.registerAccount(name, email, password, receiver, std::move(reply));
                    },
                    [context] { toolkit::openPage<AnimalPage>(context); });
            });
        for (toolkit::TextField* field : {name, email, password})
            QObject::connect(field, &toolkit::TextField::submitted, signUp,
                             &toolkit::Button::click);
        return page;
    }

private:
    toolkit::FormKey formKey;
    AccountRequest request{QStringLiteral("Signing up\u2026")};
};

template class toolkit::StatefulPage<SignupPageState>;
