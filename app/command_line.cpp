// SPDX-License-Identifier: MIT

#include "app/command_line.h"

#include "accounts/account_backup.h"
#include "accounts/account_service.h"
#include "accounts/account_store.h"
#include "app/account_access.h"
#include "app/account_command.h"
#include "app/account_server_module.h"
#include "app/console_input.h"
#include "app/quillabee_version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <variant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The options that QCoreApplication, QGuiApplication, QApplication and the
// X11 platform plugin take out of argv themselves (Qt 6.4). They reach the
// game's parser first, so it must know them to let them through; they stay
// out of the help, which is about the game.
struct QtOption
{
    // The name without its dash, as the parser wants it; the help adds the dash.
    const char* name;
    // Whether the next argument belongs to the option. If this were false for "platform", the word
    // after -platform would count as a stray argument and be refused.
    bool takesValue;
};

// Read by describe(), so that the parser accepts these options, and by commandLineHelp(), which
// lists them. An entry added here shows up in both.
constexpr QtOption qtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"testability", false},
    {"widgetcount", false},
    // X11 only
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"nograb", false},
    {"dograb", false},
};

// The options the game acts on, kept so that parseCommandLine() can ask the parser about each
// without repeating its name. The parser finds an option by its names, so copies serve as well as
// the ones added to it.
struct GameOptions
{
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption backUpAccounts;
    QCommandLineOption restoreAccounts;
    QCommandLineOption changePassword;
    QCommandLineOption deleteAccount;
    QCommandLineOption accountServer;
    QCommandLineOption accountServerAuthorities;
};

// Fills the parser for both parsing and help, so the two cannot disagree on what exists. The
// parser must be fresh, since adding an option name a second time fails.
GameOptions describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Quillabee: look after Roduraz the fox by looking after yourself."));
    // Qt's own options are single-dash words (-platform, -style).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        // A value name is what makes the parser expect a value; without one the option is a plain
        // switch.
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QCommandLineOption backUp(
        QStringLiteral("backup-accounts"),
        QStringLiteral("Copy the accounts into <file>, a new file, and stop. The game may be "
                       "running meanwhile."),
        QStringLiteral("file"));
    const QCommandLineOption restore(
        QStringLiteral("restore-accounts"),
        QStringLiteral("Put back the accounts in <file>, a backup, and stop. The accounts they "
                       "replace are kept beside them. Quit the game first."),
        QStringLiteral("file"));
    const QCommandLineOption change(
        QStringLiteral("change-password"),
        QStringLiteral("Change the password of an account, and stop: asks for its address, its "
                       "password and the new one (twice), or reads them from standard input, "
                       "one a line."));
    const QCommandLineOption remove(
        QStringLiteral("delete-account"),
        QStringLiteral("Delete an account, and stop: asks for its address and password, or "
                       "reads them from standard input, one a line. On this computer, quit "
                       "the game first."));
    const QCommandLineOption server(
        QStringLiteral("account-server"),
        QStringLiteral("Log in and sign up on the account server at <url> (https://HOST[:PORT]), "
                       "so one account works on every computer, instead of on this computer "
                       "alone."),
        QStringLiteral("url"));
    const QCommandLineOption authorities(
        QStringLiteral("account-server-ca"),
        QStringLiteral("Trust the certificate authorities in <file> (PEM) for the account "
                       "server, as well as the system's: for a server of your own."),
        QStringLiteral("file"));
    // The options must be added before parse() or helpText() is called on this parser; the order
    // here is their order in the help.
    parser.addOptions({backUp, restore, change, remove, server, authorities});
    // addHelpOption() also registers --help-all but returns only the --help option, so
    // parseCommandLine() asks for the other by name.
    return GameOptions{.help = parser.addHelpOption(),
                       .version = parser.addVersionOption(),
                       .backUpAccounts = backUp,
                       .restoreAccounts = restore,
                       .changePassword = change,
                       .deleteAccount = remove,
                       .accountServer = server,
                       .accountServerAuthorities = authorities};
}

// Converts to the encoding of the user's locale. The flush puts the text out before the caller
// goes on to return an exit code.
void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// connectStdoutToParentConsole() attaches a windowed program to the console
// it was started from, but only for standard output; a refusal belongs on
// standard error, which then has no handle either.
void connectStderrToConsole()
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    // A standard error that already has a handle, such as one redirected to a file, is left alone.
    // Without a console there is nothing to open, and the stream stays as it is.
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) && GetConsoleWindow() != nullptr)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

// A request with just the action set; its texts stay empty, and the caller fills in those the
// action needs.
CommandLineRequest only(CommandLineRequest::Action action)
{
    CommandLineRequest request;
    request.action = action;
    return request;
}

CommandLineRequest refusal(const QString& error)
{
    CommandLineRequest request = only(CommandLineRequest::Action::Refuse);
    request.error = error;
    return request;
}

// What a command did on standard output, and 0; why not on standard error,
// and 1.
int report(bool succeeded, const QString& message)
{
    if (succeeded) {
        print(stdout, message + QLatin1Char('\n'));
        return 0;
    }
    connectStderrToConsole();
    // The program's name goes in front, so that the message can be told apart in a script's
    // output.
    print(stderr, QStringLiteral("quillabee: %1\n").arg(message));
    return 1;
}

// A refusal about the account server, before the game starts.
int refuseAccountServer(const QString& error)
{
    connectStderrToConsole();
    print(stderr, QStringLiteral("quillabee: %1\n").arg(error));
    // The same code as for a mistake in the arguments, and different from the 1 that report()
    // gives for a command that ran and failed.
    return 2;
}

// The client of the account server chosen, or nullptr for the embedded
// store; or the exit code of a refusal. Loads the client's module only when
// there is a server. Needs a QCoreApplication.
std::variant<std::unique_ptr<accounts::AccountService>, int>
accountServerClient(const std::optional<AccountServerChoice>& server)
{
    // The null pointer becomes the client alternative of the variant, not the exit code, so
    // callers must test the pointer as well.
    if (!server)
        return nullptr;
    auto client = AccountServerModule::makeClient(server->url, server->authorityFile);
    // The sentence is printed here and turned into exit code 2; the caller has only to return it.
    if (const auto* problem = std::get_if<QString>(&client))
        return refuseAccountServer(*problem);
    // The client can only be moved out, as a unique_ptr has one owner.
    return std::get<std::unique_ptr<accounts::AccountService>>(std::move(client));
}

// --change-password and --delete-account, on the service the game would use.
int answerAccountCommand(const CommandLineRequest& request)
{
    QString error;
    std::optional<AccountServerChoice> choice;
    if (!chooseAccountServer(request, QStringLiteral(QUILLABEE_ACCOUNT_SERVER), choice, error))
        return refuseAccountServer(error);
    auto server = accountServerClient(choice);
    // The refusal has been printed by now, so only its code is passed on.
    if (const int* exitCode = std::get_if<int>(&server))
        return *exitCode;
    const bool deletion = request.action == CommandLineRequest::Action::DeleteAccount;
    std::unique_ptr<accounts::AccountService> service =
        std::get<std::unique_ptr<accounts::AccountService>>(std::move(server));
    // Null means that no server was chosen, and the embedded store on this computer takes its
    // place. From here on both kinds are used through the same interface.
    if (!service) {
        // A running game may have that very account signed in: it is not
        // deleted under it. A changed password leaves the game as it was.
        service = std::make_unique<accounts::AccountStore>(
            accounts::AccountStore::defaultPath(), accounts::PasswordHashLimits::interactive(),
            std::chrono::seconds(5),
            deletion ? accounts::StoreFolder::Use::Exclusive : accounts::StoreFolder::Use::Shared);
    }
    ConsoleInput input;
    const AccountCommandOutcome outcome = AccountCommand::run(
        deletion ? AccountCommand::Kind::DeleteAccount : AccountCommand::Kind::ChangePassword,
        *service, input);
    // Exit code 0 or 1, with the command's own message on the matching stream.
    return report(outcome.succeeded, outcome.message);
}

} // namespace

// Checks go from general to particular: unknown options and stray words first, then help and
// version, then which commands go together. So a mistyped option is refused even beside --help,
// while --help beside two conflicting commands still prints the help.
CommandLineRequest parseCommandLine(const QStringList& arguments)
{
    using Action = CommandLineRequest::Action;
    // The usual start has no arguments; a parser with every option Qt takes
    // would only map code (half a megabyte) that the first page never uses.
    if (arguments.size() <= 1)
        return only(Action::Run);
    QCommandLineParser parser;
    const GameOptions options = describe(parser);
    // Fails on an unknown option or a missing value; the parser's own sentence goes to the user.
    if (!parser.parse(arguments))
        return refusal(parser.errorText());
    // The game opens no files; a stray word is more likely a mistyped option.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return refusal(QStringLiteral("Unexpected argument '%1'.").arg(extra.first()));
    if (parser.isSet(QStringLiteral("help-all")))
        return only(Action::ShowHelpAll);
    if (parser.isSet(options.help))
        return only(Action::ShowHelp);
    if (parser.isSet(options.version))
        return only(Action::ShowVersion);
    const bool backUp = parser.isSet(options.backUpAccounts);
    const bool restore = parser.isSet(options.restoreAccounts);
    const bool change = parser.isSet(options.changePassword);
    const bool remove = parser.isSet(options.deleteAccount);
    // The authorities option counts too, so either of the two is refused beside a backup or
    // restore.
    const bool server =
        parser.isSet(options.accountServer) || parser.isSet(options.accountServerAuthorities);
    // The check after this one would catch the pair as well; it comes first to give a sentence of
    // its own.
    if (backUp && restore)
        return refusal(QStringLiteral("Back up or restore the accounts, not both at once."));
    // Each flag counts as 0 or 1: --change-password with --delete-account makes 2 and is refused,
    // one alone makes 1, and a plain start with only a server makes 0.
    if (int(backUp) + int(restore) + int(change) + int(remove) > 1)
        return refusal(QStringLiteral("Give one of --backup-accounts, --restore-accounts, "
                                      "--change-password and --delete-account at a time."));
    if ((backUp || restore) && server)
        return refusal(QStringLiteral("--backup-accounts and --restore-accounts work on the "
                                      "accounts kept on this computer; leave out "
                                      "--account-server."));
    // Means something only when one of the two is set, as the test below makes sure; with neither,
    // it names the restore option and goes unused.
    const QCommandLineOption& chosen = backUp ? options.backUpAccounts : options.restoreAccounts;
    if (backUp || restore) {
        // One entry for each time the option was given. The option is set and takes a value, so
        // the list has at least one entry and first() is valid.
        const QStringList files = parser.values(chosen);
        if (files.size() > 1)
            return refusal(QStringLiteral("Name one file after --%1.").arg(chosen.names().first()));
        // An empty name gets through the parser, for instance from --backup-accounts= with nothing
        // after the sign.
        if (files.first().isEmpty())
            return refusal(QStringLiteral("Name a file after --%1.").arg(chosen.names().first()));
        CommandLineRequest request =
            only(backUp ? Action::BackUpAccounts : Action::RestoreAccounts);
        request.file = files.first();
        return request;
    }
    for (const QCommandLineOption* option :
         {&options.accountServer, &options.accountServerAuthorities}) {
        // value() would quietly take the last of several, so a repeated option is refused instead.
        if (parser.values(*option).size() > 1)
            return refusal(QStringLiteral("Give --%1 once.").arg(option->names().first()));
    }
    // At most one of change and remove can be true by now, so the order of the tests decides
    // nothing.
    CommandLineRequest request = only(change   ? Action::ChangePassword
                                      : remove ? Action::DeleteAccount
                                               : Action::Run);
    // Empty when the option was not given. An empty value looks the same, and
    // chooseAccountServer() then falls back on the build's default.
    request.accountServer = parser.value(options.accountServer);
    request.accountServerAuthorities = parser.value(options.accountServerAuthorities);
    return request;
}

bool chooseAccountServer(const CommandLineRequest& request, const QString& buildDefault,
                         std::optional<AccountServerChoice>& chosen, QString& error)
{
    // Cleared first, so that a choice left over from the caller cannot survive the returns below
    // that set none.
    chosen.reset();
    // The command line wins over the build's default whenever it names a server.
    const QString url = request.accountServer.isEmpty() ? buildDefault : request.accountServer;
    // With no server from either source, the result is true and an empty choice, which stands for
    // the embedded store. An authorities file has nothing to apply to then, and is refused.
    if (url.isEmpty()) {
        if (request.accountServerAuthorities.isEmpty())
            return true;
        error = QStringLiteral("--account-server-ca is for an account server: name one with "
                               "--account-server.");
        return false;
    }
    // The authorities may come with the build's default server too: --account-server-ca alone is
    // accepted when the build names one. Neither text is checked here.
    chosen = AccountServerChoice{.url = url, .authorityFile = request.accountServerAuthorities};
    return true;
}

QString commandLineHelp(bool withQtOptions)
{
    QCommandLineParser parser;
    // Called for what it adds to the parser; the options it returns are not needed, as nothing is
    // parsed.
    describe(parser);
    QString help = parser.helpText();
    if (withQtOptions) {
        help += QStringLiteral("\nQt's own options, as Qt's documentation describes them:\n");
        // The parser leaves these out of its text because they are hidden, so they are written by
        // hand: "  -platform <value>" for one with a value, "  -reverse" for a switch.
        for (const QtOption& qt : qtOptions)
            help += QStringLiteral("  -%1%2\n")
                        .arg(QString::fromLatin1(qt.name),
                             qt.takesValue ? QStringLiteral(" <value>") : QString());
    }
    return help;
}

QString versionLine()
{
    // The two literals are joined when compiled, so QUILLABEE_VERSION must be a string literal.
    return QStringLiteral("Quillabee " QUILLABEE_VERSION);
}

std::optional<int> handleCommandLine(int argc, char** argv, const QString& applicationName)
{
    // Both setters are static and work before an application object exists. They come first
    // because the name decides the data folder, which the account commands below look up.
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLABEE_VERSION));
    QCoreApplication::setApplicationName(applicationName);

    QStringList arguments;
    // Decoded by hand, since QCoreApplication::arguments() needs an application object and none
    // exists yet. The program's own name stays first, where the parser expects it.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLineRequest request = parseCommandLine(arguments);

    switch (request.action) {
    case CommandLineRequest::Action::Run: {
        QString error;
        std::optional<AccountServerChoice> choice;
        if (!chooseAccountServer(request, QStringLiteral(QUILLABEE_ACCOUNT_SERVER), choice, error))
            return refuseAccountServer(error);
        // The usual start leaves here without making an application object or loading the client's
        // module.
        if (!choice)
            return std::nullopt;
        // The module is found beside the program, which takes an application
        // object to know; this one goes before the game makes its own.
        int coreArgc = argc;
        // The application keeps a reference to its argc, so the copy is declared before it and
        // outlives it. Only one application object may exist at a time; this one is destroyed when
        // the case returns, before the game makes its own.
        const QCoreApplication application(coreArgc, argv);
        auto server = accountServerClient(choice);
        if (const int* exitCode = std::get_if<int>(&server))
            return *exitCode;
        // Hands the client over for the game to use; after the move this function no longer owns
        // it.
        useAccountServer(std::get<std::unique_ptr<accounts::AccountService>>(std::move(server)));
        return std::nullopt;
    }
    // Needs no application object, as the line is fixed when the program is compiled.
    case CommandLineRequest::Action::ShowVersion:
        print(stdout, versionLine() + QLatin1Char('\n'));
        return 0;
    case CommandLineRequest::Action::ShowHelp:
    case CommandLineRequest::Action::ShowHelpAll: {
        // Core only: help must print where no display is reachable.
        int coreArgc = argc;
        // The usage line takes the program's name from this object, so it must exist before
        // commandLineHelp() is called.
        const QCoreApplication application(coreArgc, argv);
        print(stdout, commandLineHelp(request.action == CommandLineRequest::Action::ShowHelpAll));
        return 0;
    }
    case CommandLineRequest::Action::BackUpAccounts:
    case CommandLineRequest::Action::RestoreAccounts: {
        int coreArgc = argc;
        const QCoreApplication application(coreArgc, argv);
        // Backup and restore both work on the embedded store's path; parseCommandLine() has
        // already refused them together with a server.
        const QString store = accounts::AccountStore::defaultPath();
        const accounts::BackupOutcome outcome =
            request.action == CommandLineRequest::Action::BackUpAccounts
                ? accounts::AccountBackup::backUp(store, request.file)
                : accounts::AccountBackup::restore(store, request.file);
        return report(outcome.succeeded, outcome.message);
    }
    case CommandLineRequest::Action::ChangePassword:
    case CommandLineRequest::Action::DeleteAccount: {
        int coreArgc = argc;
        // Must exist before answerAccountCommand(), which may look for the client's module beside
        // the program.
        const QCoreApplication application(coreArgc, argv);
        return answerAccountCommand(request);
    }
    // Every mistake parseCommandLine() finds ends here, with its sentence on standard error and
    // exit code 2.
    case CommandLineRequest::Action::Refuse:
        connectStderrToConsole();
        print(stderr,
              QStringLiteral("quillabee: %1\nTry 'quillabee --help' for more information.\n")
                  .arg(request.error));
        return 2;
    }
    // Each action above returns from its own case, so this is reached only by a value outside the
    // enumeration, and would start the game.
    return std::nullopt;
}
