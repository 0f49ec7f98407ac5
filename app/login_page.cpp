#include "login_page.h"

#include "account_request.h"
#include "animal_page.h"
#include "asset_picture.h"
#include "button.h"
#include "entry_form.h"
#include "form_key.h"
#include "page_stack.h"
#include "scaffold.h"
#include "sign_up.h"
#include "text.h"
#include "text_field.h"

namespace {

class LoginPageState final : public PageState
{
public:
    // Typing starts in the first field.
    LoginPageState() { formKey.focusedField = 0; }

    QWidget* build(const BuildContext& context) override
    {
        auto* page = new Scaffold;
        page->setBackground(QStringLiteral("assets/images/Background.png"));

        auto* form = new EntryForm;
        auto* logo =
            new AssetPicture(QStringLiteral("assets/images/logo.png"), AssetPicture::Scaling::Fit);
        logo->setFixedSize(140, 140);
        logo->setAccessibleName(QStringLiteral("Quillabee"));
        form->add(logo, Qt::AlignHCenter);
        form->add(makeText(QStringLiteral("Login Information"), TextStyle().size(25)),
                  Qt::AlignHCenter);
        auto* email = new TextField(formKey, 0, QStringLiteral("Email Address"),
                                    QStringLiteral("name@example.com"), false);
        auto* password = new TextField(formKey, 1, QStringLiteral("Password"),
                                       QStringLiteral("9 Characters Only"), true);
        form->add(email);
        form->add(password);
        auto* signUp = new Button(QStringLiteral("Don't have an account?"), Button::Style::Text);
        auto* login = new Button(QStringLiteral("Login"), Button::Style::Raised);
        setBold(signUp);
        setBold(login);
        form->add(signUp, Qt::AlignHCenter);
        form->add(login);
        form->addStatusLine(request);
        page->setBody(form);

        QObject::connect(signUp, &Button::clicked, page,
                         [context] { openPage<SignupPage>(context); });
        QObject::connect(login, &Button::clicked, page, [this, context, email, password] {
            request.start(
                [email = email->text(), password = password->text()](AccountService& accounts,
                                                                     const QObject* receiver,
                                                                     AccountService::Reply reply) {
                    accounts.signIn(email, password, receiver, std::move(reply));
                },
                [context] { openPage<AnimalPage>(context); });
        });
        for (TextField* field : {email, password})
            QObject::connect(field, &TextField::submitted, login, &Button::click);
        return page;
    }

private:
    FormKey formKey;
    AccountRequest request{QStringLiteral("Logging in\u2026")};
};

} // namespace

std::unique_ptr<PageState> LoginPage::createState() const
{
    return std::make_unique<LoginPageState>();
}
