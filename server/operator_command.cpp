// SPDX-License-Identifier: MIT

#include "server/operator_command.h"

#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "accounts/account_messages.h"
#include "server/postgres_account_records.h"
#include "server/postgres_schema.h"
#include "server/reset_mailer.h"
#include "server/reset_token.h"
#include "server/sqlite_account_records.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace server {

using accounts::AccountResult;

namespace {

// As long as the server's own requests wait for another's lock on the
// file: a command beside a busy server waits its turn like one of them.
constexpr std::chrono::seconds busyTimeout{5};

// Flushed at once, as standard output into a pipe or a file would otherwise hold the line back.
void say(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Every number but 1 takes the plural, so an empty store reads "0 accounts".
QString accountsCounted(qint64 count)
{
    return count == 1 ? QStringLiteral("1 account") : QStringLiteral("%1 accounts").arg(count);
}

// One line of standard input, without its line end; false at its end.
bool readLine(std::string& line)
{
    line.clear();
    for (;;) {
        const int c = std::fgetc(stdin);
        // A last line without a line end still counts: "abc" and then the end gives true with
        // "abc". An empty line ended by '\n' gives true as well, with an empty string.
        if (c == EOF)
            return !line.empty();
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Zeroes the bytes while size() still covers them; clear() alone would only set the length to zero
// and leave them in memory.
void wipe(std::string& secret)
{
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

// Asked on the terminal with its echo off; the prompt on standard error,
// which keeps standard output for what the command did. The prompt comes once
// the echo is off: what is typed after it is neither shown nor flushed away.
bool askSilently(const char* prompt, std::string& line)
{
    termios saved{};
    // Where the settings cannot be read, none are changed or put back, and the prompt and the
    // reading go on without that.
    const bool echoOff = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still shows the newline, so that the next output starts on a line of its own
        // after Enter.
        silent.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool read = readLine(line);
    // Put back whether or not a line was read, or the terminal would stay silent after the command
    // ends.
    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return read;
}

} // namespace

OperatorCommand::OperatorCommand(const ServerOptions& options, ResetMailer* mailer)
    : m_options(options), m_mailer(mailer)
{}

// Returns the exit status, so that a command can report and end in one statement.
int OperatorCommand::fail(const QString& message)
{
    std::fprintf(stderr, "quillabee-account-server: %s\n", qUtf8Printable(message));
    return 1;
}

// Asks m_records for its problem, so it may be called only after openRecords() has set it.
int OperatorCommand::unavailable()
{
    return fail(QStringLiteral("the account store cannot be used: %1").arg(m_records->problem()));
}

// Reports a failure itself before it returns false, so run() only has to end with status 1.
bool OperatorCommand::openRecords()
{
    if (!m_options.postgresUri.isEmpty()) {
        auto records =
            std::make_unique<PostgresAccountRecords>(m_options.postgresUri, m_options.hashLimits);
        // The schema is brought up to date on the connection the records will use, and before
        // open() is called on them. The pointer keeps its concrete type until then, because
        // connection() is asked of the PostgreSQL records.
        if (const std::optional<QString> problem = PostgresSchema::upgrade(records->connection())) {
            fail(QStringLiteral("the account database cannot be used: %1").arg(*problem));
            return false;
        }
        m_records = std::move(records);
    } else {
        // Not made here: a mistyped path must not become an empty store.
        if (!QFileInfo::exists(m_options.databasePath)) {
            fail(QStringLiteral("there is no account store at %1")
                     .arg(QDir::toNativeSeparators(m_options.databasePath)));
            return false;
        }
        m_records = std::make_unique<SqliteAccountRecords>(m_options.databasePath,
                                                           m_options.hashLimits, busyTimeout);
    }
    if (const std::optional<QString> problem = m_records->open()) {
        fail(QStringLiteral("the account store cannot be used: %1").arg(*problem));
        return false;
    }
    return true;
}

// Leaves the checked form of the address in m_emailKey, by which the commands find accounts, while
// messages name the address as the operator gave it.
bool OperatorCommand::checkAddress()
{
    auto checked = accounts::AccountInput::checkAddress(m_options.commandArgument);
    if (const auto* message = std::get_if<QString>(&checked)) {
        fail(QStringLiteral("%1: %2").arg(m_options.commandArgument, *message));
        return false;
    }
    m_emailKey = std::get<QByteArray>(checked);
    return true;
}

int OperatorCommand::run()
{
    // A backup goes its own way: its argument is a file and not an address, and it opens the store
    // through AccountDatabase instead of m_records.
    if (m_options.action == ServerOptions::Action::BackupAccounts)
        return backupAccounts();
    // Counting takes no address. For the other commands it is checked before the store is opened,
    // so a mistyped one costs no connection and no schema upgrade.
    if (m_options.action != ServerOptions::Action::CountAccounts && !checkAddress())
        return 1;
    if (!openRecords())
        return 1;
    switch (m_options.action) {
    case ServerOptions::Action::CountAccounts:
        return countAccounts();
    case ServerOptions::Action::DeleteAccount:
        return deleteAccount();
    case ServerOptions::Action::SendPasswordReset:
        return sendPasswordReset();
    case ServerOptions::Action::SetPassword:
        return setPassword();
    default:
        break;
    }
    return fail(QStringLiteral("no such command"));
}

int OperatorCommand::countAccounts()
{
    qint64 count = 0;
    if (m_records->countAccounts(count) != AccountResult::Accepted)
        return unavailable();
    say(accountsCounted(count));
    return 0;
}

int OperatorCommand::deleteAccount()
{
    qint64 deleted = 0;
    const auto result = m_records->deleteAccountsOf(m_emailKey, deleted);
    if (result == AccountResult::Unavailable)
        return unavailable();
    // An accepted call that deleted nothing is told like a refused one, so a script sees status 1
    // whenever no account went.
    if (result == AccountResult::Refused || deleted == 0)
        return fail(QStringLiteral("no account has the address %1").arg(m_options.commandArgument));
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the address
    // is left as it is. A count of 2 reads "deleted 2 accounts of" and the address.
    say(QStringLiteral("deleted %1 of %2")
            .arg(accountsCounted(deleted), m_options.commandArgument));
    return 0;
}

// The records get only the token's hash, and the token itself goes only into the mail. The reset
// is stored first, so that the link can be known by the time the mail arrives; a mail that fails
// does not undo it. Needs a mailer, though the constructor takes null for the other commands.
int OperatorCommand::sendPasswordReset()
{
    const QByteArray token = ResetToken::make();
    // Both parts are in whole seconds. The cast does the conversion: a span of 30 minutes would
    // add 1800.
    const qint64 expiresAt =
        QDateTime::currentSecsSinceEpoch() +
        std::chrono::duration_cast<std::chrono::seconds>(ResetToken::validFor).count();
    QByteArray email;
    QByteArray name;
    const auto result = m_records->startPasswordReset(m_emailKey, ResetToken::hashOf(token),
                                                      expiresAt, email, name);
    if (result == AccountResult::Unavailable)
        return unavailable();
    if (result == AccountResult::Refused)
        return fail(QStringLiteral("no account has the address %1").arg(m_options.commandArgument));
    QString problem;
    // Sent during the call and not queued, because the result decides the message and the exit
    // status.
    if (!m_mailer->sendNow(email, name, token, problem)) {
        return fail(QStringLiteral("the mail server did not take the reset mail for %1: %2")
                        .arg(m_options.commandArgument, problem));
    }
    // The count is printed as it stands, so the text is right only while validFor is kept in
    // minutes.
    say(QStringLiteral("the mail server took a reset mail for %1; its link is valid for %2 "
                       "minutes")
            .arg(m_options.commandArgument)
            .arg(ResetToken::validFor.count()));
    return 0;
}

int OperatorCommand::setPassword()
{
    std::string typed;
    // On a terminal the password is not shown, so it is asked for twice to catch a slip; from a
    // pipe or a file one line is enough.
    if (isatty(STDIN_FILENO)) {
        std::string again;
        // If the first prompt gets nothing, the second is not shown.
        const bool read =
            askSilently("New password: ", typed) && askSilently("The same password again: ", again);
        const bool same = read && typed == again;
        // Wiped before the branches, so that no return below can leave it behind; the comparison
        // had to come first.
        wipe(again);
        if (!read) {
            wipe(typed);
            return fail(QStringLiteral("no password was typed"));
        }
        if (!same) {
            wipe(typed);
            return fail(QStringLiteral("the two passwords differ; nothing was changed"));
        }
    } else if (!readLine(typed)) {
        // readLine() returns false only with an empty line, so there is nothing to wipe here.
        return fail(QStringLiteral("no password on standard input; nothing was changed"));
    }
    QString password = QString::fromUtf8(typed.data(), qsizetype(typed.size()));
    wipe(typed);
    auto checked = accounts::AccountInput::checkNewPassword(password);
    // Overwritten before the result is looked at, so that a refused password is cleared as an
    // accepted one is.
    password.fill(u'\0');
    if (const auto* message = std::get_if<QString>(&checked))
        return fail(QStringLiteral("%1 Nothing was changed.").arg(*message));
    const auto result =
        m_records->setPassword(m_emailKey, std::get<accounts::SecretBytes>(checked));
    if (result == AccountResult::Unavailable)
        return unavailable();
    if (result == AccountResult::Refused)
        return fail(QStringLiteral("no account has the address %1").arg(m_options.commandArgument));
    say(QStringLiteral("set a new password for %1").arg(m_options.commandArgument));
    return 0;
}

int OperatorCommand::backupAccounts()
{
    const QString& target = m_options.commandArgument;
    if (!m_options.postgresUri.isEmpty()) {
        return fail(QStringLiteral("--backup-accounts copies an embedded store; back up a "
                                   "PostgreSQL database with pg_dump, such as pg_dump "
                                   "--format=custom --file=%1 DATABASE")
                        .arg(target));
    }
    // exists() follows a symbolic link and is false for one whose target is missing, so links are
    // asked about separately.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("%1 exists already; the copy goes into a new file").arg(target));
    // Tested here too, since a backup does not pass through openRecords(), where the other
    // commands have this check.
    if (!QFileInfo::exists(m_options.databasePath)) {
        return fail(QStringLiteral("there is no account store at %1")
                        .arg(QDir::toNativeSeparators(m_options.databasePath)));
    }
    accounts::AccountDatabase database(m_options.databasePath, m_options.hashLimits, busyTimeout);
    qint64 copied = 0;
    // Accepted and the refusals return from within the switch; only Unavailable leaves it, for the
    // fuller message below, which needs the database's own account of the problem.
    switch (database.copyTo(target, copied)) {
    case AccountResult::Accepted:
        say(QStringLiteral("copied %1 into %2").arg(accountsCounted(copied), target));
        return 0;
    case AccountResult::Refused:
    case AccountResult::RefusedAsLookalike:
        return fail(QStringLiteral("%1 cannot be written, or exists already").arg(target));
    case AccountResult::Unavailable:
        break;
    }
    // The folder is made absolute even when the store was named by a relative path: "accounts.db"
    // run from /srv/game gives "/srv/game".
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(m_options.databasePath).absolutePath());
    return fail(QStringLiteral("the account store cannot be copied: %1")
                    .arg(accounts::AccountMessages::unavailable(database.problem(), folder,
                                                                database.problemPath())));
}

} // namespace server
