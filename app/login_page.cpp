// SPDX-License-Identifier: MIT

#include "app/login_page.h"

#include "app/account_request.h"
#include "app/animal_page.h"
#include "app/entry_form.h"
#include "app/sign_up.h"
#include "toolkit/asset_picture.h"
#include "toolkit/button.h"
#include "toolkit/form_key.h"
#include "toolkit/page_stack.h"
#include "toolkit/scaffold.h"
#include "toolkit/text.h"
#include "toolkit/text_field.h"

class LoginPageState final : public toolkit::PageState
{
public:
    // Typing starts in the first field.
    LoginPageState() { formKey.focusedField = 0; }

    QWidget* build(const toolkit::BuildContext& context) override
    {
        auto* page = new toolkit::Scaffold;
        page->setBackground(QStringLiteral("assets/images/Background.png"));

        auto* form = new EntryForm;
        auto* logo = new toolkit::AssetPicture(QStringLiteral("assets/images/logo.png"),
                                               toolkit::AssetPicture::Scaling::Fit);
        logo->setFixedSize(140, 140);
        logo->setAccessibleName(QStringLiteral("Quillabee"));
        form->add(logo, Qt::AlignHCenter);
        form->add(
            toolkit::makeText(QStringLiteral("Login Information"), toolkit::TextStyle().size(25)),
            Qt::AlignHCenter);
        auto* email = new toolkit::TextField(formKey, 0, QStringLiteral("Email Address"),
                                             QStringLiteral("name@example.com"), false);
        auto* password = new toolkit::TextField(formKey, 1, QStringLiteral("Password"),
                                                QStringLiteral("9 Characters Only"), true);
        form->add(email);
        form->add(password);
        auto* signUp = new toolkit::Button(QStringLiteral("Don't have an account?"),
                                           toolkit::Button::Style::Text);
        auto* login = new toolkit::Button(QStringLiteral("Login"), toolkit::Button::Style::Raised);
        toolkit::setBold(signUp);
        toolkit::setBold(login);
        form->add(signUp, Qt::AlignHCenter);
        form->add(login);
        form->addStatusLine(request);
        page->setBody(form);

        QObject::connect(signUp, &toolkit::Button::clicked, page,
                         [context] { toolkit::openPage<SignupPage>(context); });
        QObject::connect(login, &toolkit::Button::clicked, page, [this, context, email, password] {
            request.start(
                [email = email->text(), password = password->text()](
                    accounts::AccountService& accounts, const QObject* receiver,
                    accounts::AccountService::Reply reply) {
                    accounts.signIn(email, password, receiver, std::move(reply));
                },
                [context] { toolkit::openPage<AnimalPage>(context); });
        });
        for (toolkit::TextField* field : {email, password})
            QObject::connect(field, &toolkit::TextField::submitted, login, &toolkit::Button::click);
        return page;
    }

private:
    toolkit::FormKey formKey;
    AccountRequest request{QStringLiteral("Logging in\u2026")};
};

template class toolkit::StatefulPage<LoginPageState>;
