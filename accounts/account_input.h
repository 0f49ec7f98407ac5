// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace accounts {

// What an e-mail address looks like, for finding another that looks the same
// (AccountInput::lookKeys).
struct LookKeys
{
    QByteArray small;    // in small letters
    QByteArray capitals; // in capitals
};

// A sign-up that passed every check, as the UTF-8 bytes the store keeps.
struct Registration
{
    QByteArray name;      // exactly as typed
    QByteArray email;     // trimmed, width-mapped, NFC, case kept: what the user sees
    QByteArray emailKey;  // the same, case-folded: what accounts are matched on
    LookKeys lookKeys;    // what accounts must not look like one another on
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
// symbols, styled letters (mathematical, superscript), a dot hidden in the dot
// of an i, words that mix alphabets (more than UTS #39's "highly restrictive"
// level allows), and, in the store, an address that looks like another
// account's (lookKeys). Passwords count every kind of space as U+0020 and are
// brought to NFC, so that what looks the same is the same password, and only
// what can be seen counts toward their length. Names are kept byte for byte.
// NUL characters and broken UTF-16 (lone surrogates) have no faithful UTF-8
// form in the store, so they are refused everywhere.
namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password);
std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password);
// A password that replaces an account's, under the rules of a sign-up's.
std::variant<SecretBytes, QString> checkNewPassword(const QString& password);
// The e-mail key of an address that an account could have, for the requests
// that name an account by its address alone (a reset, an operator's
// command); the message when no account could have it.
std::variant<QByteArray, QString> checkAddress(const QString& email);

// The form an e-mail address, typed or stored, is matched on: surrounding
// spaces dropped, full and half width made ordinary, NFC, case folded, NFC.
// Characters that sign-up refuses are kept, so older accounts that have them
// are still found.
QString emailKey(const QString& email);

// What an e-mail address, typed or stored, looks like: the UTS #39 skeleton of
// the order a left-to-right line draws it in, once of its small letters and
// once of its capitals, so that two addresses alike in either case have one
// key. The capitals' key is case-folded in turn: the skeleton draws a capital
// I as a small l, so only the shapes are compared.
LookKeys lookKeys(const QString& email);

// The pieces of the rules above that come from ICU's data, through tables
// made at build time; here for the test that holds them to ICU itself.
// The UTS #39 skeleton of `text`.
QString skeleton(const QString& text);
// Whether one word (no dots or @) is "highly restrictive" (UTS #39): of one
// script, or of the scripts Japanese, Chinese or Korean write together with
// Latin.
bool isHighlyRestrictive(const QString& word);
// Whether a U+0307 combining dot above follows a letter whose own dot hides
// it, as ICU's hidden-overlay check finds.
bool hidesCombiningDot(const QString& text);

} // namespace AccountInput

} // namespace accounts
