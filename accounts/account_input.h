// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace accounts {

// A sign-up that passed every check, as the UTF-8 bytes the store keeps.
struct Registration
{
    QByteArray name;      // exactly as typed
    QByteArray email;     // trimmed, in NFC, case kept: what the user typed
    QByteArray emailKey;  // trimmed, NFC and case-folded: what accounts are matched on
    SecretBytes password; // NFC
};

// A sign-in that can possibly match an account.
struct Credentials
{
    QByteArray emailKey;
    SecretBytes password; // NFC
    // The password exactly as typed when that differs from its NFC form, else
    // empty: accounts made before passwords were normalised were hashed so.
    SecretBytes typedPassword;
};

// Checks what the user typed before any hashing or database work. E-mail
// addresses and passwords are brought to Unicode NFC, so that one text typed
// precomposed or decomposed is one account and one password; names are kept
// byte for byte. NUL characters and broken UTF-16 (lone surrogates) have no
// faithful UTF-8 form in the store, so they are refused.
namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password);
std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password);

// The form an e-mail address is matched on: surrounding spaces dropped, NFC,
// case folded.
QString emailKey(const QString& email);

} // namespace AccountInput

} // namespace accounts
