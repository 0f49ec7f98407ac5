#include "account_messages.h"

namespace AccountMessages {

QString signedIn()
{
    return QStringLiteral("Welcome back!");
}

QString registered()
{
    return QStringLiteral("Your account is ready.");
}

QString signInRefused()
{
    return QStringLiteral("That e-mail and password do not match an account.");
}

QString signInIncomplete()
{
    return QStringLiteral("Please enter your e-mail and password.");
}

QString alreadyRegistered()
{
    return QStringLiteral("This e-mail is already registered.");
}

QString nameMissing()
{
    return QStringLiteral("Please enter a name.");
}

QString emailMissing()
{
    return QStringLiteral("Please enter an e-mail address.");
}

QString passwordMissing()
{
    return QStringLiteral("Please enter a password.");
}

QString emailMalformed()
{
    return QStringLiteral("The e-mail address should look like name@domain.");
}

QString nameTooLong()
{
    return QStringLiteral("The name can be at most %1 characters long.").arg(maxNameLength);
}

QString emailTooLong()
{
    return QStringLiteral("The e-mail address can be at most %1 characters long.")
        .arg(maxEmailLength);
}

QString passwordTooLong()
{
    return QStringLiteral("The password can be at most 1,024 characters long.");
}

QString nameUnusableCharacter()
{
    return QStringLiteral("The name contains a character that cannot be saved.");
}

QString emailUnusableCharacter()
{
    return QStringLiteral("The e-mail address contains a character that cannot be saved.");
}

QString passwordUnusableCharacter()
{
    return QStringLiteral("The password contains a character that cannot be saved.");
}

QString unavailable()
{
    return QStringLiteral("The accounts cannot be reached right now. Please try again later.");
}

} // namespace AccountMessages
