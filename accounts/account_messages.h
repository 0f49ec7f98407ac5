// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_problem.h"

#include <QString>

namespace accounts {

// Every text the account service shows the user. Tests compare answers with
// these, so a reworded message cannot slip past them.
namespace AccountMessages {

inline constexpr int maxNameLength = 100;
inline constexpr int maxEmailLength = 254;
inline constexpr int maxPasswordLength = 1024;
// Short passwords fall to a guess from a list in no time, and a reused one
// would then open the user's other accounts too.
inline constexpr int minPasswordLength = 8;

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
QString passwordTooShort();
QString passwordTooLong();
QString nameUnusableCharacter();
QString emailUnusableCharacter();
QString passwordUnusableCharacter();

// Why the account file cannot be used; `folder` is where it lies, as the
// platform writes paths. Only a busy file is worth simply trying again.
QString unavailable(AccountProblem problem, const QString& folder);
QString newerVersion(const QString& folder);
QString damaged(const QString& folder);
QString noPermission(const QString& folder);
QString diskFull(const QString& folder);
QString busy();
QString cannotOpen(const QString& folder);

} // namespace AccountMessages

} // namespace accounts
