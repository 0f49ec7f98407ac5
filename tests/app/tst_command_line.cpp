// SPDX-License-Identifier: MIT

#include "app/command_line.h"

#include <QTest>

using Action = CommandLineRequest::Action;
// QTest keeps column values in QVariants, so the enum has to be a known metatype before
// addColumn<Action> and QFETCH can use it. The macro has to stay at global scope; the alias above
// names the same type, so one declaration serves both spellings.
Q_DECLARE_METATYPE(CommandLineRequest::Action)

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a slot with the one of the same name plus _data: the _data slot fills the table
    // once, then the test runs once per row. Renaming one without the other breaks the pair.
    void parseCommandLine_data();
    void parseCommandLine();
    void chooseAccountServer_data();
    void chooseAccountServer();
    void help_namesTheGameOptionsButNotQts();
    void helpAll_namesQtsOptionsToo();
};

// Each row is a command line without the program name, which the test adds itself, and what the
// parsed request has to hold.
void CommandLineTest::parseCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("error"); // a part of the refusal's sentence
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("server"); // the account server and authorities: "URL|FILE"

    // The defaults describe a request with no refusal, no file and no server: "|" is what the test
    // gets when it joins two empty strings. Values are streamed in the order of the columns above,
    // so a new column needs a place in both.
    const auto row = [](const char* name, const QStringList& arguments, Action action,
                        const QString& error = {}, const QString& file = {},
                        const QString& server = QStringLiteral("|")) {
        QTest::newRow(name) << arguments << action << error << file << server;
    };
    const auto qs = [](const char* text) {
        return QString::fromLatin1(text);
    };

    row("nothing", {}, Action::Run);
    row("--version", {qs("--version")}, Action::ShowVersion);
    row("-v", {qs("-v")}, Action::ShowVersion);
    row("--help", {qs("--help")}, Action::ShowHelp);
    row("-h", {qs("-h")}, Action::ShowHelp);
    row("--help-all", {qs("--help-all")}, Action::ShowHelpAll);
    // The order given does not decide: --version comes first here and help still wins.
    row("help wins over version", {qs("--version"), qs("--help")}, Action::ShowHelp);

    // Qt's own options pass through, in each spelling Qt itself accepts.
    row("-platform offscreen", {qs("-platform"), qs("offscreen")}, Action::Run);
    row("--platform offscreen", {qs("--platform"), qs("offscreen")}, Action::Run);
    row("-style=fusion -reverse", {qs("-style=fusion"), qs("-reverse")}, Action::Run);
    // The value stands as an argument of its own and has to be taken together with its option.
    // Left over, "fusion" would be a plain word and refused as "play" is below.
    row("-style fusion -stylesheet file",
        {qs("-style"), qs("fusion"), qs("-stylesheet"), qs("a.qss")}, Action::Run);
    // No condition on the platform guards this row, so these options have to be accepted wherever
    // the test runs.
    row("X11: -display :1 -name fox -nograb",
        {qs("-display"), qs(":1"), qs("-name"), qs("fox"), qs("-nograb")}, Action::Run);
    // "offscreen" is used up as the value of -platform, and reading goes on to the option after
    // it.
    row("a Qt option before --version", {qs("-platform"), qs("offscreen"), qs("--version")},
        Action::ShowVersion);

    row("unknown word option", {qs("--fullscreen")}, Action::Refuse,
        qs("Unknown option 'fullscreen'"));
    row("unknown letter option", {qs("-x")}, Action::Refuse, qs("Unknown option 'x'"));
    // A mistake is reported even next to --help, as Qt's own process() does.
    row("unknown option beside --help", {qs("--help"), qs("--bogus")}, Action::Refuse,
        qs("Unknown option 'bogus'"));
    row("Qt option without its value", {qs("-platform")}, Action::Refuse,
        qs("Missing value after '-platform'"));
    row("a value for --version", {qs("--version=2")}, Action::Refuse,
        qs("Unexpected value after '--version'"));
    row("a word", {qs("play")}, Action::Refuse, qs("Unexpected argument 'play'"));
    // After "--" everything counts as a plain word, so --version loses its meaning and is quoted
    // with its dashes, unlike an unknown option.
    row("an option after --", {qs("--"), qs("--version")}, Action::Refuse,
        qs("Unexpected argument '--version'"));

    row("--backup-accounts file", {qs("--backup-accounts"), qs("b.sqlite3")},
        Action::BackUpAccounts, {}, qs("b.sqlite3"));
    row("--restore-accounts=file", {qs("--restore-accounts=/x/b.sqlite3")}, Action::RestoreAccounts,
        {}, qs("/x/b.sqlite3"));
    row("--backup-accounts without a file", {qs("--backup-accounts")}, Action::Refuse,
        qs("Missing value after '--backup-accounts'"));
    // "=" with nothing after it does give a value, an empty one. It therefore gets another
    // sentence than the row above, where the value is missing altogether.
    row("--restore-accounts with an empty name", {qs("--restore-accounts=")}, Action::Refuse,
        qs("Name a file after --restore-accounts."));
    // Each value is fine by itself; the repeat is what gets refused, so neither file silently
    // wins.
    row("two files", {qs("--backup-accounts=a"), qs("--backup-accounts=b")}, Action::Refuse,
        qs("Name one file after --backup-accounts."));
    row("backup and restore at once", {qs("--backup-accounts=a"), qs("--restore-accounts=b")},
        Action::Refuse, qs("not both at once"));

    // Which server is used, and whether it can be, is decided after parsing
    // (handleCommandLine), with the build's default in mind.
    row("--account-server", {qs("--account-server"), qs("https://accounts.example.org")},
        Action::Run, {}, {}, qs("https://accounts.example.org|"));
    row("--account-server with an authority",
        {qs("--account-server=https://127.0.0.1:8443"), qs("--account-server-ca"), qs("ca.pem")},
        Action::Run, {}, {}, qs("https://127.0.0.1:8443|ca.pem"));
    // The parser lets this through because a default server may still be found for it.
    // chooseAccountServer refuses it later if there is none.
    row("an authority alone", {qs("--account-server-ca=ca.pem")}, Action::Run, {}, {},
        qs("|ca.pem"));
    row("two servers", {qs("--account-server=https://a"), qs("--account-server=https://b")},
        Action::Refuse, qs("Give --account-server once."));
    // A backup refuses a server, while --delete-account below accepts one.
    row("a server for a backup", {qs("--account-server=https://a"), qs("--backup-accounts=b")},
        Action::Refuse, qs("leave out --account-server"));

    // Changing a password and deleting an account work on either service.
    row("--change-password", {qs("--change-password")}, Action::ChangePassword);
    row("--delete-account", {qs("--delete-account")}, Action::DeleteAccount);
    row("--delete-account on a server",
        {qs("--delete-account"), qs("--account-server=https://127.0.0.1:8443"),
         qs("--account-server-ca=ca.pem")},
        Action::DeleteAccount, {}, {}, qs("https://127.0.0.1:8443|ca.pem"));
    row("--change-password with a value", {qs("--change-password=x")}, Action::Refuse,
        qs("Unexpected value after '--change-password'"));
    // These three rows pair an account action with another action. They share one sentence, unlike
    // backup with restore, which has its own.
    row("--change-password and --delete-account", {qs("--change-password"), qs("--delete-account")},
        Action::Refuse, qs("Give one of"));
    row("--delete-account and a backup", {qs("--delete-account"), qs("--backup-accounts=b")},
        Action::Refuse, qs("Give one of"));
    row("--change-password and a restore", {qs("--restore-accounts=b"), qs("--change-password")},
        Action::Refuse, qs("Give one of"));
    // The account cannot be named on the command line: the word is refused, and the deletion does
    // not go ahead without it.
    row("--delete-account with a word", {qs("--delete-account"), qs("fox@example.org")},
        Action::Refuse, qs("Unexpected argument 'fox@example.org'"));
}

// Rows that are refused keep the defaults for file and server, so a refusal also has to leave
// those fields empty: "two files" expects no file, and "two servers" expects "|".
void CommandLineTest::parseCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, error);
    QFETCH(QString, file);
    QFETCH(QString, server);

    // The list is parsed in the form QCoreApplication::arguments() has, with the program's name
    // first.
    arguments.prepend(QStringLiteral("quillabee"));
    // The leading :: is needed: inside this slot the plain name finds the slot itself, which takes
    // no arguments.
    const CommandLineRequest request = ::parseCommandLine(arguments);
    QCOMPARE(request.action, action);
    QCOMPARE(request.file, file);
    // One column checks two fields: a server "S" with the authority "ca.pem" compares as
    // "S|ca.pem", and the authority alone as "|ca.pem".
    QCOMPARE(request.accountServer + QLatin1Char('|') + request.accountServerAuthorities, server);
    // Only a part of the sentence is compared, so its wording can change around that part. A new
    // Refuse row needs an error text, as every string contains the empty one.
    if (action == Action::Refuse)
        QVERIFY2(request.error.contains(error), qPrintable(request.error));
    else
        QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
}

// An empty `chosen` stands for two outcomes, and `error` tells them apart: empty too for the
// embedded store, filled for a refusal.
void CommandLineTest::chooseAccountServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("authorities");
    QTest::addColumn<QString>("buildDefault");
    QTest::addColumn<QString>("chosen"); // empty: the embedded store, or refused
    QTest::addColumn<QString>("error");  // a part of the refusal's sentence

    // QTest turns a plain C string into a QString when it is streamed into a row, so these columns
    // have to stay QString.
    QTest::newRow("neither: the embedded store") << ""
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
    QTest::newRow("the build's default") << ""
                                         << ""
                                         << "https://accounts.example.org"
                                         << "https://accounts.example.org"
                                         << "";
    // The address is compared as text, so the slash at its end has to come back as it was given.
    QTest::newRow("the command line over the default") << "https://127.0.0.1:8443/"
                                                       << ""
                                                       << "https://accounts.example.org"
                                                       << "https://127.0.0.1:8443/"
                                                       << "";
    QTest::newRow("an authority and no server") << ""
                                                << "ca.pem"
                                                << ""
                                                << ""
                                                << "is for an account server";
    // The authority from the command line goes with the build's default server; the two need not
    // come from the same place.
    QTest::newRow("an authority with the default") << ""
                                                   << "ca.pem"
                                                   << "https://accounts.example.org"
                                                   << "https://accounts.example.org"
                                                   << "";
}

void CommandLineTest::chooseAccountServer()
{
    QFETCH(QString, server);
    QFETCH(QString, authorities);
    QFETCH(QString, buildDefault);
    QFETCH(QString, chosen);
    QFETCH(QString, error);

    CommandLineRequest request;
    request.accountServer = server;
    request.accountServerAuthorities = authorities;
    // Left empty, this means that no server was chosen.
    std::optional<AccountServerChoice> choice;
    QString refusal;
    const bool usable = ::chooseAccountServer(request, buildDefault, choice, refusal);
    // The call has to succeed exactly in the rows that name no error.
    QCOMPARE(usable, error.isEmpty());
    QCOMPARE(choice ? choice->url : QString(), chosen);
    // An authority file is expected only along with a chosen server. Without a choice both sides
    // are empty, and QString treats null and empty as equal.
    QCOMPARE(choice ? choice->authorityFile : QString(),
             chosen.isEmpty() ? QString() : authorities);
    QVERIFY2(refusal.contains(error), qPrintable(refusal));
}

void CommandLineTest::help_namesTheGameOptionsButNotQts()
{
    const QString help = commandLineHelp();
    QVERIFY2(help.contains(QStringLiteral("--version")), qPrintable(help));
    QVERIFY2(help.contains(QStringLiteral("--help")), qPrintable(help));
    for (const char* option : {"--backup-accounts", "--restore-accounts", "--change-password",
                               "--delete-account", "--account-server"})
        QVERIFY2(help.contains(QString::fromLatin1(option)), qPrintable(help));
    // These are looked for as bare words without dashes, so a description that merely uses "style"
    // or "display" would fail here too.
    for (const char* qtOption : {"platform", "style", "display", "reverse"})
        QVERIFY2(!help.contains(QString::fromLatin1(qtOption)), qPrintable(help));
}

void CommandLineTest::helpAll_namesQtsOptionsToo()
{
    const QString help = commandLineHelp(true);
    QVERIFY2(help.contains(QStringLiteral("--version")), qPrintable(help));
    QVERIFY2(help.contains(QStringLiteral("-platform <value>")), qPrintable(help));
    // The line break right after the name shows that the option is listed without a value, unlike
    // -platform above.
    QVERIFY2(help.contains(QStringLiteral("-reverse\n")), qPrintable(help));
}

// The guiless main creates a QCoreApplication only, so the test needs no display. The moc include
// below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
