// SPDX-License-Identifier: MIT

#include "server/server_options.h"

#include <QTest>

using server::ServerOptions;
using Action = ServerOptions::Action;

namespace {

// What a server that serves needs, with `more` after it.
QStringList serving(const QStringList& more = {})
{
    // The four required options come first, so a row that repeats one of them in `more` is the
    // second use of it, and a fault in `more` is met after these values have been accepted.
    return QStringList{QStringLiteral("--listen"),      QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--certificate"), QStringLiteral("c.pem"),
                       QStringLiteral("--private-key"), QStringLiteral("k.pem"),
                       QStringLiteral("--database"),    QStringLiteral("sqlite:a")} +
           more;
}

// Splits at each single space and knows no quoting. Two spaces in a row would yield an empty
// argument, so rows that want one build their list by hand.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ');
}

} // namespace

// Qt Test calls a slot named with the suffix _data once before the slot it belongs to, then runs
// that slot once for each row. Renaming one of a pair without the other leaves the test without
// its rows.
class AccountServerOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
};

// Each row holds one command line and the full text expected back. Many rows have more than one
// fault, and the message then fixes which fault is reported first.
void AccountServerOptionsTest::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Values are streamed in the order of the addColumn calls above. The message goes through
    // fromUtf8 because some expected texts hold a character outside ASCII, the ellipsis in the
    // --import rows.
    const auto row = [](const char* name, const QStringList& arguments, const char* message) {
        QTest::newRow(name) << arguments << QString::fromUtf8(message);
    };
    // Only the options of --help, as they are written there: no short
    // names, no bundles, no --name=value, no words.
    row("an unknown option", serving({QStringLiteral("--colour")}),
        "unknown option --colour (see --help)");
    // Given without serving(), so the required options are absent too. The unknown word is
    // expected to be reported ahead of them.
    row("a short help", {QStringLiteral("-h")}, "unknown option -h (see --help)");
    row("a short version", {QStringLiteral("-v")}, "unknown option -v (see --help)");
    row("the help of all options", {QStringLiteral("--help-all")},
        "unknown option --help-all (see --help)");
    row("a long name after one dash", words("-listen 127.0.0.1:0"),
        "unknown option -listen (see --help)");
    row("letters bundled", {QStringLiteral("-abc")}, "unknown option -abc (see --help)");
    row("a value after =", serving({QStringLiteral("--hash-workers=2")}),
        "unknown option --hash-workers=2 (see --help)");
    row("a value after = for a command", {QStringLiteral("--count-accounts=1")},
        "unknown option --count-accounts=1 (see --help)");
    row("a word", serving({QStringLiteral("accounts.sqlite3")}),
        "unknown option accounts.sqlite3 (see --help)");
    // The word after --delete-account is taken as its value, which leaves d where an option name
    // is expected.
    row("a word after a command's value", words("--database sqlite:a --delete-account a@b.c d"),
        "unknown option d (see --help)");
    row("a lone dash", {QStringLiteral("-")}, "unknown option - (see --help)");
    row("the end of the options", serving({QStringLiteral("--")}),
        "unknown option -- (see --help)");
    row("an empty argument", {QString()}, "unknown option  (see --help)");
    // The first of the two words decides. The row "help" in accepted_data has them the other way
    // round, and there --help wins.
    row("an unknown option before --help", words("--colour --help"),
        "unknown option --colour (see --help)");

    // Both values are good on their own; a repeat is refused rather than letting the last one win.
    row("an option twice", serving(words("--hash-workers 1 --hash-workers 2")),
        "--hash-workers is given twice");
    // The first --listen is the one that serving() puts in front.
    row("--listen twice", serving(words("--listen 127.0.0.1:1")), "--listen is given twice");
    // A value is judged when its option is read, so the 0 is reported before the repeat is
    // reached.
    row("a wrong value before a second one", words("--hash-workers 0 --hash-workers 1"),
        "--hash-workers does not take 0 (see --help)");
    row("a wrong value before an unknown option", words("--hash-workers 0 --colour"),
        "--hash-workers does not take 0 (see --help)");
    row("an option without its value", {QStringLiteral("--listen")}, "--listen needs a value");
    // Two faults in one word: --certificate was already given by serving(), and no value follows.
    // The repeat is expected to be found before the value is looked for.
    row("an option again, without its value", serving({QStringLiteral("--certificate")}),
        "--certificate is given twice");
    row("a value option last", serving({QStringLiteral("--mail-credentials")}),
        "--mail-credentials needs a value");
    // An option that needs a value takes the next word even when that word is an option itself, so
    // --help is judged as an address here and shows no help.
    row("--help as a value", words("--listen --help"),
        "--listen takes an IP address and a port, such as 127.0.0.1:8443 or [::1]:8443, not "
        "--help");

    // In order: no port, a name instead of an address, IPv6 without brackets, a port one above
    // 65535, a signed port, a port with leading zeros, and a colon with no port after it.
    const char* const badListen[] = {"127.0.0.1",    "localhost:1",  "::1:8443",  "127.0.0.1:65536",
                                     "127.0.0.1:+1", "[::1]:008443", "127.0.0.1:"};
    for (const char* listen : badListen) {
        // The bad value serves as row name, as argument and as the end of the message, so a new
        // entry in the array needs nothing else.
        QTest::newRow(listen) << QStringList{QStringLiteral("--listen"), QString::fromUtf8(listen)}
                              << QStringLiteral("--listen takes an IP address and a port, such as "
                                                "127.0.0.1:8443 or [::1]:8443, not %1")
                                     .arg(QString::fromUtf8(listen));
    }
    row("no workers", words("--hash-workers 0"), "--hash-workers does not take 0 (see --help)");
    // The number would be in range; the sign alone makes it refused.
    row("a sign", words("--hash-workers +1"), "--hash-workers does not take +1 (see --help)");
    // One above the limit: the row "workers set the queue" in accepted_data passes with 1024.
    row("workers beyond reason", words("--hash-workers 1025"),
        "--hash-workers does not take 1025 (see --help)");
    row("no network threads", words("--network-threads 0"),
        "--network-threads does not take 0 (see --help)");
    row("network threads beyond reason", words("--network-threads 1025"),
        "--network-threads does not take 1025 (see --help)");
    // The -1 is read as the value of --queue-length, not as an unknown option. Zero is allowed for
    // this count, as "every count given" shows.
    row("a negative queue", words("--queue-length -1"),
        "--queue-length does not take -1 (see --help)");
    row("no connections", words("--max-connections 0"),
        "--max-connections does not take 0 (see --help)");
    row("no sign-ups", words("--sign-ups-per-hour 0"),
        "--sign-ups-per-hour does not take 0 (see --help)");
    row("a ceiling that is no number", words("--sign-in-ceiling many"),
        "--sign-in-ceiling does not take many (see --help)");
    row("no connections per client", words("--max-connections-per-client 0"),
        "--max-connections-per-client does not take 0 (see --help)");
    row("a priority above the network thread", words("--hash-priority high"),
        "--hash-priority does not take high (see --help)");
    row("hash limits unknown", words("--password-hash-limits fast"),
        "--password-hash-limits does not take fast (see --help)");
    row("an empty certificate", {QStringLiteral("--certificate"), QString()},
        "--certificate does not take  (see --help)");
    row("a database that is no URI", words("--database accounts.sqlite3"),
        "--database takes sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DATABASE");
    // The expected message names the accepted forms and repeats nothing of the URI, so a password
    // inside it does not appear in the text. Messages for other options do quote the bad value.
    row("a database with its password", words("--database mysql://u:hunter2@h/d"),
        "--database takes sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DATABASE");
    row("an empty sqlite: path", words("--database sqlite:"),
        "--database takes sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DATABASE");
    row("an import that is no file", words("--database postgresql://h/d --import accounts"),
        "--import takes sqlite:PATH, not accounts");

    // This row and the next three add one required option at a time, which fixes the order in
    // which missing ones are reported: --listen, --certificate, --private-key, --database.
    row("no listen", QStringList{}, "--listen is missing (see --help)");
    row("no certificate", words("--listen 127.0.0.1:0"), "--certificate is missing (see --help)");
    row("no key", words("--listen 127.0.0.1:0 --certificate c"),
        "--private-key is missing (see --help)");
    row("no database", words("--listen 127.0.0.1:0 --certificate c --private-key k"),
        "--database is missing (see --help)");
    // Equal is already too many: 100 of 100 is refused, while 9 of 10 passes in accepted_data.
    row("one client may take every connection",
        serving(words("--max-connections 100 --max-connections-per-client 100")),
        "--max-connections-per-client 100 is not below --max-connections 100: one client could "
        "take every connection");
    row("an import into the embedded store", words("--database sqlite:a --import sqlite:b"),
        "--import copies into a PostgreSQL database: give --database postgresql://…");
    row("an import without a database", words("--import sqlite:b"),
        "--import copies into a PostgreSQL database: give --database postgresql://…");

    // A command asks for --database but not for --listen, the certificate or the key.
    row("a command without a database", {QStringLiteral("--count-accounts")},
        "--count-accounts needs --database (see --help)");
    // A repeated command gets the message about two commands, not the "is given twice" of other
    // options.
    row("a command twice", words("--count-accounts --count-accounts"),
        "--count-accounts and --count-accounts are two commands: give one");
    row("two commands", words("--backup-accounts b --set-password a@b.c"),
        "--backup-accounts and --set-password are two commands: give one");
    // --import counts as a command here, and the message names the two in the order they were
    // given.
    row("a command and an import",
        words("--count-accounts --database postgresql://h/d --import sqlite:b"),
        "--count-accounts and --import are two commands: give one");
    row("a command without its value", words("--database sqlite:a --backup-accounts"),
        "--backup-accounts needs a value");
    // An empty value is reported like a missing one for a command, unlike --certificate above,
    // where it is a value that the option does not take.
    row("a command with an empty value",
        QStringList{QStringLiteral("--delete-account"), QString()} + words("--database sqlite:a"),
        "--delete-account needs a value");
}

// Checked before anything is opened, in the order given; the whole message.
void AccountServerOptionsTest::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto parsed = ServerOptions::parse(arguments, 4);
    // Checks which alternative the variant holds before std::get, which would throw on the wrong
    // one. A failure prints the command line that was wrongly accepted.
    QVERIFY2(std::holds_alternative<QString>(parsed), qUtf8Printable(arguments.join(u' ')));
    QCOMPARE(std::get<QString>(parsed), message);
}

// Each row gives a command line, a processor count and the options expected from them. The counts
// cover both given values and those worked out from the processors or from other counts.
void AccountServerOptionsTest::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("processors");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("commandArgument");
    // workers, queue, connections, per client, sign-in ceiling, sign-ups an hour,
    // network threads
    QTest::addColumn<QList<int>>("counts");

    // With 4 processors: 4 workers, 4 × 16 = 64 places in the queue, and 4 network threads.
    const QList<int> standard = {4, 64, 2048, 64, 100, 20, 4};
    QTest::newRow("defaults") << serving() << 4 << Action::Serve << QString() << standard;
    QTest::newRow("any order") << words("--database sqlite:a --private-key k --certificate c "
                                        "--listen [::1]:8443")
                               << 4 << Action::Serve << QString() << standard;
    // With 0 processors the workers and the network threads fall back to 1 each, and the queue
    // follows with 1 × 16 = 16.
    QTest::newRow("cores unknown")
        << serving() << 0 << Action::Serve << QString() << QList<int>{1, 16, 2048, 64, 100, 20, 1};
    // The queue length of 0 is kept as given and not replaced by the 3 × 16 = 48 that would be
    // worked out without it.
    QTest::newRow("every count given")
        << serving(words("--hash-workers 3 --queue-length 0 --max-connections 10 "
                         "--max-connections-per-client 9 --sign-in-ceiling 5 "
                         "--sign-ups-per-hour 1000000 --network-threads 7"))
        << 4 << Action::Serve << QString() << QList<int>{3, 0, 10, 9, 5, 1'000'000, 7};
    // The queue follows the workers given, 1024 × 16 = 16384, while the network threads still
    // follow the 4 processors.
    QTest::newRow("workers set the queue")
        << serving(words("--hash-workers 1024")) << 4 << Action::Serve << QString()
        << QList<int>{1024, 16384, 2048, 64, 100, 20, 4};
    // The limit per client drops from 64 to a quarter of the connections when that is less: 100 /
    // 4 = 25. With the usual 2048 a quarter is 512, so 64 stands.
    QTest::newRow("a quarter of few connections")
        << serving(words("--max-connections 100")) << 4 << Action::Serve << QString()
        << QList<int>{4, 64, 100, 25, 100, 20, 4};
    // A quarter of 2 is 0 in whole numbers, so the limit is raised to 1, which is still below 2.
    QTest::newRow("one connection for each client")
        << serving(words("--max-connections 2")) << 4 << Action::Serve << QString()
        << QList<int>{4, 64, 2, 1, 100, 20, 4};
    // Parsing stops at --help, so --colour is not reported. The counts that would be worked out
    // stay 0, and those with a fixed default already hold it: 2048, 100 and 20.
    QTest::newRow("help") << words("--help --colour") << 4 << Action::Help << QString()
                          << QList<int>{0, 0, 2048, 0, 100, 20, 0};
    // The 2 read before --version is kept, but the queue stays 0 instead of 2 × 16 = 32, since
    // nothing is worked out unless the action is to serve.
    QTest::newRow("version after a good option")
        << words("--hash-workers 2 --version --") << 4 << Action::Version << QString()
        << QList<int>{2, 0, 2048, 0, 100, 20, 0};
    QTest::newRow("an import") << words("--database postgresql://h/d --import sqlite:b") << 4
                               << Action::Import << QString()
                               << QList<int>{0, 0, 2048, 0, 100, 20, 0};
    QTest::newRow("a count") << words("--count-accounts --database sqlite:a") << 4
                             << Action::CountAccounts << QString()
                             << QList<int>{0, 0, 2048, 0, 100, 20, 0};
    // The word after a command is its value, whatever it looks like.
    QTest::newRow("an address like an option")
        << words("--delete-account --help --database sqlite:a") << 4 << Action::DeleteAccount
        << QStringLiteral("--help") << QList<int>{0, 0, 2048, 0, 100, 20, 0};
    QTest::newRow("a backup named --")
        << words("--database postgres://h/d --backup-accounts --") << 4 << Action::BackupAccounts
        << QStringLiteral("--") << QList<int>{0, 0, 2048, 0, 100, 20, 0};
    QTest::newRow("a password to set")
        << words("--set-password a@b.c --database sqlite:a") << 4 << Action::SetPassword
        << QStringLiteral("a@b.c") << QList<int>{0, 0, 2048, 0, 100, 20, 0};
}

void AccountServerOptionsTest::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, processors);
    QFETCH(Action, action);
    QFETCH(QString, commandArgument);
    QFETCH(QList<int>, counts);
    const auto parsed = ServerOptions::parse(arguments, processors);
    // get_if gives null when the options were accepted. Otherwise the refusal becomes the failure
    // text, and QFAIL returns before std::get could throw.
    if (const auto* refused = std::get_if<QString>(&parsed))
        QFAIL(qUtf8Printable(*refused));
    const ServerOptions& options = std::get<ServerOptions>(parsed);
    QCOMPARE(options.action, action);
    QCOMPARE(options.commandArgument, commandArgument);
    // The order must match the comment above the counts column. Comparing them as one list lets a
    // single check cover all seven, and a failure names the index that differs.
    const QList<int> read = {options.hashWorkers,    options.queueLength,
                             options.maxConnections, options.maxConnectionsPerClient,
                             options.signInCeiling,  options.signUpsPerHour,
                             options.networkThreads};
    QCOMPARE(read, counts);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AccountServerOptionsTest)
#include "tst_account_server_options.moc"
