// SPDX-License-Identifier: MIT

#include "server/sqlite_account_records.h"

#include "accounts/account_messages.h"

#include <QDir>
#include <QFileInfo>

namespace server {

using accounts::AccountResult;

// The path is kept here as well as given to the store, because open() and problem() both build
// their messages from it.
SqliteAccountRecords::SqliteAccountRecords(const QString& path, accounts::PasswordHashLimits limits,
                                           std::chrono::milliseconds busyTimeout)
    : m_path(path), m_database(path, limits, busyTimeout)
{}

// Every sign-up writes: a file or folder that cannot be written is as
// unusable to the server as a damaged one, and is refused at start.
std::optional<QString> SqliteAccountRecords::open()
{
    // Success is the empty optional and failure carries the text, so a result that tests as true
    // means the store did not open.
    if (m_database.openForWriting())
        return std::nullopt;
    // absolutePath() drops the file name: "data/accounts.db", with "/srv" as the current
    // directory, gives "/srv/data".
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    return accounts::AccountMessages::unavailable(m_database.problem(), folder,
                                                  m_database.problemPath());
}

AccountResult SqliteAccountRecords::registerAccount(const accounts::Registration& registration)
{
    return m_database.registerAccount(registration);
}

AccountResult SqliteAccountRecords::signIn(const accounts::Credentials& credentials)
{
    return m_database.signIn(credentials);
}

// The current credentials go along with the new password, so the store can judge both in one call.
AccountResult SqliteAccountRecords::changePassword(const accounts::Credentials& credentials,
                                                   const accounts::SecretBytes& newPassword)
{
    return m_database.changePassword(credentials, newPassword);
}

AccountResult SqliteAccountRecords::deleteAccount(const accounts::Credentials& credentials)
{
    return m_database.deleteAccount(credentials);
}

// Unlike changePassword(), this takes an e-mail key and no current password, so whether the change
// is allowed has to be settled before the call.
AccountResult SqliteAccountRecords::setPassword(const QByteArray& emailKey,
                                                const accounts::SecretBytes& newPassword)
{
    return m_database.setPassword(emailKey, newPassword);
}

// `deleted` goes to the store by reference and is not set here, so its value after a failure is
// whatever the store left in it.
AccountResult SqliteAccountRecords::deleteAccountsOf(const QByteArray& emailKey, qint64& deleted)
{
    return m_database.deleteAccountsOf(emailKey, deleted);
}

AccountResult SqliteAccountRecords::countAccounts(qint64& accounts)
{
    return m_database.countAccounts(accounts);
}

// `tokenHash` and `expiresAt` come from the caller; nothing is generated here. `email` and `name`
// are outputs, passed on by reference and, like `deleted` above, not cleared first.
AccountResult SqliteAccountRecords::startPasswordReset(const QByteArray& emailKey,
                                                       const QByteArray& tokenHash,
                                                       qint64 expiresAt, QByteArray& email,
                                                       QByteArray& name)
{
    return m_database.startPasswordReset(emailKey, tokenHash, expiresAt, email, name);
}

// No clock is read here: the caller supplies `now`, which must count in the same unit and from the
// same epoch as the `expiresAt` given to startPasswordReset().
AccountResult SqliteAccountRecords::completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                                          const accounts::SecretBytes& newPassword)
{
    return m_database.completePasswordReset(tokenHash, now, newPassword);
}

// The whole story, path and all, for whoever runs the server; the player
// only learns that it is not their fault.
QString SqliteAccountRecords::problem() const
{
    // The file is named in full, while the explanation below is given only its folder, as in
    // open().
    const QString file = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    const QString why = accounts::AccountMessages::unavailable(m_database.problem(), folder,
                                                               m_database.problemPath());
    // simplified() turns line breaks and runs of spaces into single spaces, so the explanation
    // fits on one line of a log. Passing both values to one arg() call fills them in a single
    // pass, so a "%2" within the file's name is left as it is.
    return QStringLiteral("%1: %2").arg(file, why.simplified());
}

} // namespace server
