// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_input.h"
#include "accounts/password_hasher.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace accounts {

// What a store keeps for one e-mail key, as a sign-in needs it.
struct StoredSignIn
{
    struct Account
    {
        qint64 id = 0;
        QByteArray hash;
    };
    std::optional<Account> account;
    // The password hashes of accounts that an upgrade set aside under this
    // key, oldest first; looked at only when there is an account.
    QList<QByteArray> setAsideHashes;
    // The most accounts set aside under any one key, whichever it is.
    int mostSetAside = 0;
};

// How a sign-in is judged against what the store keeps, whatever the store:
// the current form of the password and the forms earlier versions hashed,
// the account's own hash and then those set aside under its key. Every
// refusal costs the same hashes, form for form: one for the account and one
// for each account set aside under the key with the most, tried or stood in
// for. Else the time would tell which addresses have an account, and which
// have one set aside.
class SignInCheck
{
public:
    struct Verdict
    {
        bool accepted = false;
        // Accepted with the account's own hash, which was made at lower limits
        // than these or from an older form of the password: the store should
        // replace it with a hash of the current form, if it is still there.
        bool rehashAccount = false;
        // Accepted with the hash of an account set aside: its place in
        // StoredSignIn::setAsideHashes. -1 for the account itself.
        int setAside = -1;
    };

    explicit SignInCheck(const PasswordHasher& hasher);

    // Blocking: hashes on the calling thread.
    Verdict judge(const StoredSignIn& stored, const Credentials& credentials) const;

private:
    bool matches(const QByteArray& hash, const Credentials& credentials, bool& olderForm) const;

    const PasswordHasher& m_hasher;
};

} // namespace accounts
