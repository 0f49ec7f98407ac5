#pragma once

#include <QString>

// Every text the account service shows the user. Tests compare answers with
// these, so a reworded message cannot slip past them.
namespace AccountMessages {

inline constexpr int maxNameLength = 100;
inline constexpr int maxEmailLength = 254;
inline constexpr int maxPasswordLength = 1024;

QString signedIn();
QString registered();

// One text for an unknown e-mail and a wrong password alike, so the answer
// does not tell which e-mail addresses have an account.
QString signInRefused();
QString signInIncomplete();

QString alreadyRegistered();
QString nameMissing();
QString emailMissing();
QString passwordMissing();
QString emailMalformed();
QString nameTooLong();
QString emailTooLong();
QString passwordTooLong();
QString nameUnusableCharacter();
QString emailUnusableCharacter();
QString passwordUnusableCharacter();

QString unavailable();

} // namespace AccountMessages
