// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of the program, decided before any window or
// display exists.
struct CommandLineRequest
{
    enum class Action {
        Run,             // start the game
        ShowHelp,        // print the usage and stop
        ShowHelpAll,     // the same, with the Qt options it lets through
        ShowVersion,     // print the name and version and stop
        BackUpAccounts,  // copy the accounts into `file` and stop
        RestoreAccounts, // put the accounts in `file` back and stop
        ChangePassword,  // change an account's password and stop
        DeleteAccount,   // delete an account and stop
        Refuse,          // a mistake: print `error` and stop with a failure
    };
    Action action = Action::Run;
    QString error; // a sentence for the user when action is Refuse
    QString file;  // for the account backup and restore
    // For Run, ChangePassword and DeleteAccount: the account server to use instead of the embedded
    // store, and a file of authorities to trust for it; empty for the build's default.
    QString accountServer;
    QString accountServerAuthorities;
};

// Reads the arguments (the first is the program) as the game understands
// them: its own --help, --version, --backup-accounts, --restore-accounts,
// --change-password, --delete-account, --account-server and
// --account-server-ca, and the options Qt's application
// objects take for themselves (-platform offscreen, -style fusion, ...),
// which are left for Qt.
CommandLineRequest parseCommandLine(const QStringList& arguments);

// The account server a run of the game asks for, as written: the one the
// command line names, else the build's default; and a file of authorities to
// trust for it, or empty.
struct AccountServerChoice
{
    QString url;
    QString authorityFile;
};

// The account server a run of the game uses: the one the command line names,
// else the build's default (`buildDefault`, empty for none); none at all is
// the embedded store. False, with a sentence for the player, when authorities
// are named for no server. The address and the file are read by the client
// (AccountServerModule::makeClient), which only a run with a server loads.
bool chooseAccountServer(const CommandLineRequest& request, const QString& buildDefault,
                         std::optional<AccountServerChoice>& chosen, QString& error);

// The text --help prints, and withQtOptions what --help-all prints. Needs a
// QCoreApplication, which names the program in the usage line.
QString commandLineHelp(bool withQtOptions = false);

// The line --version prints.
QString versionLine();

// For main, before the game starts: gives the application its version and
// answers --help, --version, the account backup and restore, the password
// change and the deletion, and mistakes without a display. `applicationName` names the data folder
// the accounts are in. Returns the exit code when the program should stop here, nothing when the
// game should start.
std::optional<int> handleCommandLine(int argc, char** argv, const QString& applicationName);
