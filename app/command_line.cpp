// SPDX-License-Identifier: MIT

#include "app/command_line.h"

#include "app/quillabee_version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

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
    const char* name;
    bool takesValue;
};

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

struct GameOptions
{
    QCommandLineOption help;
    QCommandLineOption version;
};

GameOptions describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Quillabee: look after Roduraz the fox by looking after yourself."));
    // Qt's own options are single-dash words (-platform, -style).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    return GameOptions{.help = parser.addHelpOption(), .version = parser.addVersionOption()};
}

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
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) && GetConsoleWindow() != nullptr)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

} // namespace

CommandLineRequest parseCommandLine(const QStringList& arguments)
{
    using Action = CommandLineRequest::Action;
    QCommandLineParser parser;
    const GameOptions options = describe(parser);
    if (!parser.parse(arguments))
        return {.action = Action::Refuse, .error = parser.errorText()};
    // The game opens no files; a stray word is more likely a mistyped option.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return {.action = Action::Refuse,
                .error = QStringLiteral("Unexpected argument '%1'.").arg(extra.first())};
    if (parser.isSet(QStringLiteral("help-all")))
        return {.action = Action::ShowHelpAll, .error = {}};
    if (parser.isSet(options.help))
        return {.action = Action::ShowHelp, .error = {}};
    if (parser.isSet(options.version))
        return {.action = Action::ShowVersion, .error = {}};
    return {};
}

QString commandLineHelp(bool withQtOptions)
{
    QCommandLineParser parser;
    describe(parser);
    QString help = parser.helpText();
    if (withQtOptions) {
        help += QStringLiteral("\nQt's own options, as Qt's documentation describes them:\n");
        for (const QtOption& qt : qtOptions)
            help += QStringLiteral("  -%1%2\n")
                        .arg(QString::fromLatin1(qt.name),
                             qt.takesValue ? QStringLiteral(" <value>") : QString());
    }
    return help;
}

QString versionLine()
{
    return QStringLiteral("Quillabee " QUILLABEE_VERSION);
}

std::optional<int> handleCommandLine(int argc, char** argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLABEE_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLineRequest request = parseCommandLine(arguments);

    switch (request.action) {
    case CommandLineRequest::Action::Run:
        return std::nullopt;
    case CommandLineRequest::Action::ShowVersion:
        print(stdout, versionLine() + QLatin1Char('\n'));
        return 0;
    case CommandLineRequest::Action::ShowHelp:
    case CommandLineRequest::Action::ShowHelpAll: {
        // Core only: help must print where no display is reachable.
        int coreArgc = argc;
        const QCoreApplication application(coreArgc, argv);
        print(stdout, commandLineHelp(request.action == CommandLineRequest::Action::ShowHelpAll));
        return 0;
    }
    case CommandLineRequest::Action::Refuse:
        connectStderrToConsole();
        print(stderr,
              QStringLiteral("quillabee: %1\nTry 'quillabee --help' for more information.\n")
                  .arg(request.error));
        return 2;
    }
    return std::nullopt;
}
