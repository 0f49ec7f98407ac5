// SPDX-License-Identifier: MIT

#include "accounts/sign_in_check.h"

#include "accounts/account_log.h"

#include <vector>

namespace accounts {

SignInCheck::SignInCheck(const PasswordHasher& hasher) : m_hasher(hasher) {}

SignInCheck::Verdict SignInCheck::judge(const StoredSignIn& stored,
                                        const Credentials& credentials) const
{
    int hashesTried = 0;
    if (stored.account) {
        const QByteArray& hash = stored.account->hash;
        if (m_hasher.isVerifiable(hash)) {
            ++hashesTried;
            bool olderForm = false;
            if (matches(hash, credentials, olderForm))
                return {true, olderForm || m_hasher.needsRehash(hash)};
        } else {
            qCWarning(accountLog, "account %lld has a password hash this version does not verify",
                      qlonglong(stored.account->id));
        }
        // An account that an upgrade set aside, because its address now maps
        // to an older account's, still signs in with its own password.
        for (int i = 0; i < stored.setAsideHashes.size(); ++i) {
            const QByteArray& setAside = stored.setAsideHashes.at(i);
            if (!m_hasher.isVerifiable(setAside))
                continue;
            ++hashesTried;
            bool olderForm = false;
            if (matches(setAside, credentials, olderForm))
                return {true, false, i};
        }
    }
    for (int i = hashesTried; i < 1 + stored.mostSetAside; ++i) {
        m_hasher.verifyWithoutAccount(credentials.password);
        for (const SecretBytes& olderForm : credentials.olderForms)
            m_hasher.verifyWithoutAccount(olderForm);
    }
    return {};
}

// Tries the current form of the password, then the forms earlier versions
// hashed; `olderForm` tells whether one of those matched.
bool SignInCheck::matches(const QByteArray& hash, const Credentials& credentials,
                          bool& olderForm) const
{
    std::vector<const SecretBytes*> forms{&credentials.password};
    for (const SecretBytes& form : credentials.olderForms)
        forms.push_back(&form);
    for (const SecretBytes* password : forms) {
        if (m_hasher.verify(hash, *password)) {
            olderForm = password != &credentials.password;
            return true;
        }
        // A hash made at older, lower limits refuses sooner than the stand-in
        // hash would for an unknown e-mail; the difference would tell which
        // addresses have accounts.
        if (m_hasher.isCheaper(hash))
            m_hasher.verifyWithoutAccount(*password);
    }
    return false;
}

} // namespace accounts
