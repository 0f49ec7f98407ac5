// SPDX-License-Identifier: MIT

#include "accounts/account_messages.h"

#include <QCoreApplication>

namespace accounts {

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

QString passwordTooShort()
{
    return QStringLiteral("The password needs at least %1 characters.").arg(minPasswordLength);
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

QString unavailable(AccountProblem problem, const QString& folder)
{
    switch (problem) {
    case AccountProblem::NewerVersion:
        return newerVersion(folder);
    case AccountProblem::Damaged:
        return damaged(folder);
    case AccountProblem::NoPermission:
        return noPermission(folder);
    case AccountProblem::DiskFull:
        return diskFull(folder);
    case AccountProblem::Busy:
        return busy();
    case AccountProblem::None:
    case AccountProblem::Other:
        break;
    }
    return cannotOpen(folder);
}

QString newerVersion(const QString& folder)
{
    return QStringLiteral(
               "The account file in %1 was made by a newer version of %2. Please sign in "
               "with that version; this one leaves the file as it is.")
        .arg(folder, QCoreApplication::applicationName());
}

QString damaged(const QString& folder)
{
    return QStringLiteral(
               "The account file in %1 is damaged. It has been left as it is: restore it "
               "from a backup, together with its -wal and -shm files, or move the "
               "three away to start with no accounts.")
        .arg(folder);
}

QString noPermission(const QString& folder)
{
    return QStringLiteral("The account file in %1 is read-only, or this user may not change it. "
                          "Please check the permissions of that folder and its files.")
        .arg(folder);
}

QString diskFull(const QString& folder)
{
    return QStringLiteral("The disk that holds %1 is full. Please free some space on it.")
        .arg(folder);
}

QString busy()
{
    return QStringLiteral("Another program is using the account file. Please try again in a "
                          "moment.");
}

QString cannotOpen(const QString& folder)
{
    return QStringLiteral("The account file in %1 cannot be opened. Please check that folder.")
        .arg(folder);
}

} // namespace AccountMessages

} // namespace accounts
