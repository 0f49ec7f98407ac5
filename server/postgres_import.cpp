// SPDX-License-Identifier: MIT

#include "server/postgres_import.h"

#include "accounts/account_backup.h"

#include <QDir>

namespace server {

using accounts::AccountDatabase;

namespace {

// The way out for each failure after BEGIN. Noting the result first puts its error into problem(),
// from which the message is made; the ROLLBACK then removes the rows copied so far.
PostgresImport::Report failed(PostgresConnection& connection, const PostgresResult& result)
{
    connection.noteFailure(result, "importing");
    connection.execute("ROLLBACK");
    return {false, QStringLiteral("nothing was imported: %1").arg(connection.problem())};
}

} // namespace

PostgresImport::Report PostgresImport::importFile(PostgresConnection& connection,
                                                  const QString& source)
{
    QList<AccountDatabase::KeptAccount> accounts;
    QList<AccountDatabase::SetAsideAccount> setAside;
    // The whole source is read before BEGIN, so an unreadable file never touches the database and
    // no transaction stays open during the reading.
    const accounts::BackupOutcome read =
        accounts::AccountBackup::readAll(source, accounts, setAside);
    if (!read.succeeded)
        return {false, read.message};
    if (!connection.execute("BEGIN"))
        return {false, QStringLiteral("nothing was imported: %1").arg(connection.problem())};

    int copied = 0;
    int present = 0;
    int taken = 0;
    for (const AccountDatabase::KeptAccount& account : std::as_const(accounts)) {
        // RETURNING gives a row only for an account really inserted, so rows() tells a copy from a
        // skip. Without ON CONFLICT, one known e-mail key would be an error and abort the whole
        // transaction.
        const PostgresResult inserted =
            connection.run("INSERT INTO accounts (name, email, email_key, password_hash, look_key,"
                           " capitals_look_key) VALUES ($1, $2, $3, $4, $5, $6)"
                           " ON CONFLICT (email_key) DO NOTHING RETURNING id",
                           {account.name, account.email, account.emailKey, account.passwordHash,
                            account.lookKeys.small, account.lookKeys.capitals});
        if (!inserted.ok())
            return failed(connection, inserted);
        if (inserted.rows() == 1) {
            ++copied;
            continue;
        }
        // The key was there already; comparing the password hash tells the same account from
        // another one that holds the address.
        const PostgresResult same =
            connection.run("SELECT 1 FROM accounts WHERE email_key = $1 AND password_hash = $2",
                           {account.emailKey, account.passwordHash});
        if (!same.ok())
            return failed(connection, same);
        // The conditional picks which counter to raise. Of 10 accounts, 7 inserted, 2 found with
        // the same hash and 1 with another give copied 7, present 2 and taken 1.
        ++(same.rows() == 1 ? present : taken);
    }

    int setAsideCopied = 0;
    int setAsideSkipped = 0;
    // Must come after the accounts: the INSERT looks up the kept account's id by its e-mail key,
    // and finds those inserted above in this same transaction. When no account has the key, the id
    // stored is 0.
    for (const AccountDatabase::SetAsideAccount& row : std::as_const(setAside)) {
        // Kept with the account that kept its place here, which is the
        // database's account for that key, whichever file it came from.
        const PostgresResult inserted = connection.run(
            "INSERT INTO displaced_accounts (account_id, name, email, email_key, password_hash,"
            " kept_account_id, reason)"
            " SELECT 0, $1, $2, $3, $4, coalesce((SELECT id FROM accounts WHERE email_key = $5), "
            "0),"
            " $6 ON CONFLICT (email_key, password_hash) DO NOTHING RETURNING id",
            {row.name, row.email, row.emailKey, row.passwordHash, row.keptEmailKey, row.reason});
        if (!inserted.ok())
            return failed(connection, inserted);
        // No row means that the same e-mail key and password hash were set aside here before.
        ++(inserted.rows() == 1 ? setAsideCopied : setAsideSkipped);
    }
    // Uses run(), not execute(), because failed() needs the result. Until this succeeds nothing is
    // imported.
    const PostgresResult committed = connection.run("COMMIT");
    if (!committed.ok())
        return failed(connection, committed);

    // The path goes in last, so a percent sign and digit in it are not taken for a place to fill.
    QString message = QStringLiteral("Imported %1 of the %2 accounts in %3")
                          .arg(copied)
                          .arg(accounts.size())
                          .arg(QDir::toNativeSeparators(QFileInfo(source).absoluteFilePath()));
    if (!setAside.isEmpty()) {
        message += QStringLiteral(", and %1 of the %2 accounts set aside")
                       .arg(setAsideCopied)
                       .arg(setAside.size());
    }
    message += QLatin1Char('.');
    if (present > 0)
        message += QStringLiteral(" Skipped %1 already in the database.").arg(present);
    if (taken > 0) {
        message += QStringLiteral(" Skipped %1 whose address another account in the database "
                                  "has, with another password: they were not changed.")
                       .arg(taken);
    }
    if (setAsideSkipped > 0)
        message +=
            QStringLiteral(" Skipped %1 set aside already in the database.").arg(setAsideSkipped);
    return {true, message};
}

} // namespace server
