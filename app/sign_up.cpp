#include "sign_up.h"

#include "account_request.h"
#include "animal_page.h"
#include "app_bar.h"
#include "button.h"
#include "entry_form.h"
#include "form_key.h"
#include "page_stack.h"
#include "scaffold.h"
#include "text.h"
#include "text_field.h"

namespace {

class SignupPageState final : public PageState
{
public:
    // Typing starts in the first field.
    SignupPageState() { formKey.focusedField = 0; }

    QWidget* build(const BuildContext& context) override
    {
        auto* page = new Scaffold;
        auto* bar = new AppBar(context, QStringLiteral("Quillabee"));
        bar->setTitleBold(true);
        page->setAppBar(bar);
        page->setBackground(QStringLiteral("assets/images/Background.png"));

        auto* form = new EntryForm;
        form->add(makeText(QStringLiteral("Sign Up"), TextStyle().size(25)), Qt::AlignHCenter);
        auto* name = new TextField(formKey, 0, QStringLiteral("Name"),
                                   QStringLiteral("ex. John Doe"), false);
        auto* email = new TextField(formKey, 1, QStringLiteral("Email Address"),
                                    QStringLiteral("name@example.com"), false);
        auto* password = new TextField(formKey, 2, QStringLiteral("Password"),
                                       QStringLiteral("9 Characters Only"), true);
        form->add(name);
        form->add(email);
        form->add(password);
        auto* signUp = new Button(QStringLiteral("Sign Up"), Button::Style::Raised);
        setBold(signUp);
        form->add(signUp);
        form->addStatusLine(request);
        page->setBody(form);

        QObject::connect(signUp, &Button::clicked, page, [this, context, name, email, password] {
            request.start(
                [name = name->text(), email = email->text(),
                 password = password->text()](AccountService& accounts, const QObject* receiver,
                                              AccountService::Reply reply) {
                    accounts.registerAccount(name, email, password, receiver, std::move(reply));
                },
                [context] { openPage<AnimalPage>(context); });
        });
        for (TextField* field : {name, email, password})
            QObject::connect(field, &TextField::submitted, signUp, &Button::click);
        return page;
    }

private:
    FormKey formKey;
    AccountRequest request{QStringLiteral("Signing up\u2026")};
};

} // namespace

std::unique_ptr<PageState> SignupPage::createState() const
{
    return std::make_unique<SignupPageState>();
}
