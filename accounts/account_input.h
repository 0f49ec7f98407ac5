#pragma once

#include "secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <variant>

// A sign-up that passed every check, as the UTF-8 bytes the store keeps.
struct Registration
{
    QByteArray name;     // exactly as typed
    QByteArray email;    // trimmed, case kept: what the user typed
    QByteArray emailKey; // trimmed and case-folded: what accounts are matched on
    SecretBytes password;
};

// A sign-in that can possibly match an account.
struct Credentials
{
    QByteArray emailKey;
    SecretBytes password;
};

// Checks what the user typed before any hashing or database work. A string is
// either kept byte for byte or refused with a message, never altered: NUL
// characters and broken UTF-16 (lone surrogates) have no faithful UTF-8 form
// in the store, so they are refused.
namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password);
std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password);

// The form an e-mail address is matched on: surrounding spaces dropped, case
// folded.
QString emailKey(const QString& email);

} // namespace AccountInput
