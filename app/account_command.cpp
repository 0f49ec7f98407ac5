// SPDX-License-Identifier: MIT

#include "app/account_command.h"

#include "accounts/account_messages.h"
#include "accounts/account_service.h"
#include "app/console_input.h"

#include <QEventLoop>
#include <QObject>

#include <optional>

namespace AccountCommand {

namespace {

// What one line holds, for the prompt and for the message when it is missing.
struct Line
{
    const char* prompt;
    const char* what;
    bool hidden;
};

constexpr Line addressLine{"Address: ", "the address", false};
constexpr Line currentPasswordLine{"Current password: ", "the current password", true};
constexpr Line passwordLine{"Password: ", "the password", true};
constexpr Line newPasswordLine{"New password: ", "the new password", true};
constexpr Line newPasswordAgainLine{"New password again: ", "the new password again", true};

// The lines a command reads when no player types them, in their order.
QString expectedLines(Kind kind)
{
    return kind == Kind::ChangePassword
               ? QStringLiteral("the address, the current password and the new password")
               : QStringLiteral("the address and the password");
}

class Reader
{
public:
    Reader(Kind kind, ConsoleInput& input) : m_kind(kind), m_input(input) {}

    std::optional<QString> read(const Line& line)
    {
        ++m_number;
        std::optional<QString> text =
            m_input.readLine(QString::fromLatin1(line.prompt), line.hidden);
        if (!text) {
            m_missing = m_input.atTerminal()
                            ? QStringLiteral("Nothing was typed for %1, so nothing has been "
                                             "changed.")
                                  .arg(QLatin1String(line.what))
                            : QStringLiteral("Standard input ended before %1 (line %2), so "
                                             "nothing has been changed. Give %3, one a line.")
                                  .arg(QLatin1String(line.what))
                                  .arg(m_number)
                                  .arg(expectedLines(m_kind));
        }
        return text;
    }

    QString missing() const { return m_missing; }

private:
    Kind m_kind;
    ConsoleInput& m_input;
    int m_number = 0;
    QString m_missing;
};

AccountCommandOutcome
waitFor(const std::function<void(const QObject*, accounts::AccountService::Reply)>& request)
{
    QEventLoop loop;
    AccountCommandOutcome outcome;
    request(&loop, [&](const accounts::AccountAnswer& answer) {
        outcome = {answer.accepted, answer.message};
        loop.quit();
    });
    loop.exec();
    return outcome;
}

} // namespace

AccountCommandOutcome run(Kind kind, accounts::AccountService& service, ConsoleInput& input)
{
    Reader reader(kind, input);
    const std::optional<QString> email = reader.read(addressLine);
    if (!email)
        return {false, reader.missing()};
    if (kind == Kind::DeleteAccount) {
        const std::optional<QString> password = reader.read(passwordLine);
        if (!password)
            return {false, reader.missing()};
        return waitFor([&](const QObject* receiver, accounts::AccountService::Reply reply) {
            service.deleteAccount(*email, *password, receiver, std::move(reply));
        });
    }
    const std::optional<QString> password = reader.read(currentPasswordLine);
    if (!password)
        return {false, reader.missing()};
    const std::optional<QString> newPassword = reader.read(newPasswordLine);
    if (!newPassword)
        return {false, reader.missing()};
    // Typed unseen, a slip of the finger would lock the player out: a
    // program that gives the lines has them right already.
    if (input.atTerminal()) {
        const std::optional<QString> again = reader.read(newPasswordAgainLine);
        if (!again)
            return {false, reader.missing()};
        if (*again != *newPassword)
            return {false, accounts::AccountMessages::newPasswordsDiffer()};
    }
    return waitFor([&](const QObject* receiver, accounts::AccountService::Reply reply) {
        service.changePassword(*email, *password, *newPassword, receiver, std::move(reply));
    });
}

} // namespace AccountCommand
