// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

class ConsoleInput;

namespace accounts {
class AccountService;
}

// What --change-password and --delete-account did, in a sentence for the
// player.
struct AccountCommandOutcome
{
    bool succeeded = false;
    QString message;
};

// Changes a password or deletes an account from the command line: reads what
// the command needs from `input` (at a terminal the new password twice),
// has `service` do it and waits for its answer. Needs a QCoreApplication.
namespace AccountCommand {

enum class Kind { ChangePassword, DeleteAccount };

AccountCommandOutcome run(Kind kind, accounts::AccountService& service, ConsoleInput& input);

} // namespace AccountCommand
