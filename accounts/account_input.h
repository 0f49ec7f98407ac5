// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace accounts {

// A sign-up that passed every check, as the UTF-8 bytes the store keeps.
struct Registration
{
    QByteArray name;      // exactly as typed
    QByteArray email;     // trimmed, width-mapped, NFC, case kept: what the user sees
    QByteArray emailKey;  // the same, case-folded: what accounts are matched on
    SecretBytes password; // spaces made U+0020, then NFC
};

// A sign-in that can possibly match an account.
struct Credentials
{
    QByteArray emailKey;
    SecretBytes password; // spaces made U+0020, then NFC
    // Other forms of the password that accounts made by earlier versions were
    // hashed from (in NFC with its spaces as typed; exactly as typed), each different from
    // `password` and from one another; empty when there are none.
    std::vector<SecretBytes> olderForms;
};

// Checks what the user typed before any hashing or database work.
//
// One look, one account: an e-mail address typed in full or half width, in
// either case, precomposed or decomposed, is one address, and sign-up refuses
// what would let two accounts look alike: characters that draw as nothing,
// symbols, styled letters (mathematical, superscript) and words that mix
// alphabets. Passwords count every kind of space as U+0020 and are brought to
// NFC, so that what looks the same is the same password. Names are kept byte
// for byte. NUL characters and broken UTF-16 (lone surrogates) have no
// faithful UTF-8 form in the store, so they are refused everywhere.
namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password);
std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password);

// The form an e-mail address, typed or stored, is matched on: surrounding
// spaces dropped, full and half width made ordinary, NFC, case folded, NFC.
// Characters that sign-up refuses are kept, so older accounts that have them
// are still found.
QString emailKey(const QString& email);

} // namespace AccountInput

} // namespace accounts
