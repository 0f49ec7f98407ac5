// SPDX-License-Identifier: MIT

#include "server/sqlite_account_records.h"

#include "accounts/account_messages.h"

#include <QDir>
#include <QFileInfo>

namespace server {

namespace {

AccountRecords::Result resultOf(accounts::AccountDatabase::Result result)
{
    switch (result) {
    case accounts::AccountDatabase::Result::Accepted:
        return AccountRecords::Result::Accepted;
    case accounts::AccountDatabase::Result::Refused:
        return AccountRecords::Result::Refused;
    case accounts::AccountDatabase::Result::Unavailable:
        break;
    }
    return AccountRecords::Result::Unavailable;
}

} // namespace

SqliteAccountRecords::SqliteAccountRecords(const QString& path, accounts::PasswordHashLimits limits,
                                           std::chrono::milliseconds busyTimeout)
    : m_path(path), m_database(path, limits, busyTimeout)
{}

// Every sign-up writes: a file or folder that cannot be written is as
// unusable to the server as a damaged one, and is refused at start.
bool SqliteAccountRecords::open(QString& problem)
{
    if (m_database.openForWriting())
        return true;
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    problem = accounts::AccountMessages::unavailable(m_database.problem(), folder,
                                                     m_database.problemPath());
    return false;
}

AccountRecords::Result
SqliteAccountRecords::registerAccount(const accounts::Registration& registration)
{
    return resultOf(m_database.registerAccount(registration));
}

AccountRecords::Result SqliteAccountRecords::signIn(const accounts::Credentials& credentials)
{
    return resultOf(m_database.signIn(credentials));
}

AccountRecords::Result
SqliteAccountRecords::changePassword(const accounts::Credentials& credentials,
                                     const accounts::SecretBytes& newPassword)
{
    return resultOf(m_database.changePassword(credentials, newPassword));
}

AccountRecords::Result SqliteAccountRecords::deleteAccount(const accounts::Credentials& credentials)
{
    return resultOf(m_database.deleteAccount(credentials));
}

AccountRecords::Result SqliteAccountRecords::setPassword(const QByteArray& emailKey,
                                                         const accounts::SecretBytes& newPassword)
{
    return resultOf(m_database.setPassword(emailKey, newPassword));
}

AccountRecords::Result SqliteAccountRecords::deleteAccountsOf(const QByteArray& emailKey,
                                                              qint64& deleted)
{
    return resultOf(m_database.deleteAccountsOf(emailKey, deleted));
}

AccountRecords::Result SqliteAccountRecords::countAccounts(qint64& accounts)
{
    return resultOf(m_database.countAccounts(accounts));
}

AccountRecords::Result SqliteAccountRecords::startPasswordReset(const QByteArray& emailKey,
                                                                const QByteArray& tokenHash,
                                                                qint64 expiresAt, QByteArray& email,
                                                                QByteArray& name)
{
    return resultOf(m_database.startPasswordReset(emailKey, tokenHash, expiresAt, email, name));
}

AccountRecords::Result
SqliteAccountRecords::completePasswordReset(const QByteArray& tokenHash, qint64 now,
                                            const accounts::SecretBytes& newPassword)
{
    return resultOf(m_database.completePasswordReset(tokenHash, now, newPassword));
}

// The whole story, path and all, for whoever runs the server; the player
// only learns that it is not their fault.
QString SqliteAccountRecords::problem() const
{
    const QString file = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    const QString why = accounts::AccountMessages::unavailable(m_database.problem(), folder,
                                                               m_database.problemPath());
    return QStringLiteral("%1: %2").arg(file, why.simplified());
}

} // namespace server
