// SPDX-License-Identifier: MIT

#include "server/server_options.h"

#include "server/mail_address.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <optional>

namespace server {

namespace {

// Turns the command line into a ServerOptions, or into one sentence that says what is wrong with
// it. parse() lets Qt's parser split the words, then walks through them again in order, passing
// each value to take(), which checks it and writes it into the options. Only when all are read
// does it check the ones that depend on each other and fill in the defaults that follow from other
// values. The helpers that return a QString report success with an empty one, and the first
// message found ends the parse.
const QString sqlitePrefix = QStringLiteral("sqlite:");
const QStringList postgresPrefixes = {QStringLiteral("postgresql://"),
                                      QStringLiteral("postgres://")};

// Counts beyond these are typing mistakes, and taken at their word would
// start a million threads or promise a million connections.
constexpr int mostWorkers = 1024;
constexpr int mostQueued = 1'000'000;
constexpr int mostConnections = 1'000'000;
constexpr int mostPerHour = 1'000'000;
// Far more than one player's game holds at once, and a thirty-second of the
// standard total; with a smaller --max-connections, a quarter of it.
constexpr int standardConnectionsPerClient = 64;

// Reads a whole number from `least` to `most`, both included. `count` is written on success only,
// so a refused value leaves the default in place. The range check comes before the cast, and the
// limits passed in are ints, so the cast cannot cut anything off.
bool toCount(const QString& text, int least, int most, int& count)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Digits only: toLongLong takes a sign and surrounding spaces too.
    for (const QChar c : text) {
        // "+5" and " 5" would pass toLongLong but are refused here. Empty text has no character to
        // fail on; toLongLong has already set `ok` to false for it.
        if (!c.isDigit())
            ok = false;
    }
    if (!ok || value < least || value > most)
        return false;
    count = int(value);
    return true;
}

bool isAddress(int family, const QByteArray& address)
{
    // 16 bytes hold an IPv6 address; an IPv4 one fills the first four. inet_pton takes numeric
    // addresses only and looks up no name, so "localhost" is not an address here.
    unsigned char bytes[16];
    return inet_pton(family, address.constData(), bytes) == 1;
}

// "127.0.0.1:8443" or "[::1]:8443".
bool parseListen(const QString& text, QByteArray& address, int& port)
{
    const QByteArray bytes = text.toLatin1();
    // The last colon, because an IPv6 address has colons of its own: in "[::1]:8443" it is the one
    // at index 5, which leaves "[::1]" as the host and "8443" as the port.
    const qsizetype colon = bytes.lastIndexOf(':');
    if (colon < 0 || text.size() != bytes.size())
        return false;
    QByteArray host = bytes.left(colon);
    const QString portText = text.mid(colon + 1);
    // The brackets decide the family: what is inside them must be IPv6, and anything without them
    // must be IPv4. So "::1:8443" is refused, as its host "::1" is not IPv4 and the port could not
    // be told from the address.
    if (host.startsWith('[') && host.endsWith(']')) {
        host = host.mid(1, host.size() - 2);
        if (!isAddress(AF_INET6, host))
            return false;
    } else if (!isAddress(AF_INET, host)) {
        return false;
    }
    // Port 0 is allowed, as it asks for any free port. `address` is set after this check, so it
    // changes only when the whole text is good.
    if (portText.isEmpty() || portText.size() > 5 || !toCount(portText, 0, 65535, port))
        return false;
    address = host;
    return true;
}

// Goes by the text alone and resolves nothing: a name other than localhost that happens to lead to
// this machine does not count. The host comes from QUrl::host(), which gives an IPv6 address
// without its brackets, as inet_pton wants it.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    unsigned char bytes[16];
    const QByteArray latin = host.toLatin1();
    if (inet_pton(AF_INET, latin.constData(), bytes) == 1)
        return bytes[0] == 127;
    return inet_pton(AF_INET6, latin.constData(), bytes) == 1 &&
           std::all_of(bytes, bytes + 15, [](unsigned char b) { return b == 0; }) && bytes[15] == 1;
}

// smtp://HOST[:PORT] or smtps://HOST[:PORT], written back with its port.
// Nothing in it may be a user or a password: those are in a file, where
// neither ps nor a shell's history shows them.
QString parseMailServer(const QString& text, QByteArray& url, bool& loopback)
{
    const QUrl parsed(text, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() ||
        (scheme != QLatin1StringView("smtp") && scheme != QLatin1StringView("smtps"))) {
        return QStringLiteral("--mail-server takes smtp://HOST[:PORT] or smtps://HOST[:PORT]");
    }
    // This check must stay ahead of the ones below, whose messages repeat the text as it was
    // typed.
    if (!parsed.userInfo().isEmpty()) {
        // Not repeated: it may hold a password.
        return QStringLiteral("--mail-server takes no user or password: put them in the file of "
                              "--mail-credentials");
    }
    // A lone "/" after the port is let through, since it says nothing; it is not carried over into
    // the URL written below.
    if (parsed.host().isEmpty() || (!parsed.path().isEmpty() && parsed.path() != u'/') ||
        parsed.hasQuery() || parsed.hasFragment()) {
        return QStringLiteral("--mail-server takes smtp://HOST[:PORT] or smtps://HOST[:PORT], "
                              "nothing after the port, not %1")
            .arg(text);
    }
    const bool implicitTls = scheme == QLatin1StringView("smtps");
    const int port = parsed.port(implicitTls ? 465 : 25);
    if (port == 0)
        return QStringLiteral("--mail-server needs a port other than 0, not %1").arg(text);
    QUrl written;
    written.setScheme(scheme);
    written.setHost(parsed.host());
    written.setPort(port);
    url = written.toString(QUrl::FullyEncoded).toLatin1();
    loopback = isLoopbackHost(parsed.host());
    return {};
}

// https://HOST[:PORT]/[PATH/]: the links a reset mail carries start with it,
// and a player's browser opens them; over http their token would cross the
// network in the clear.
QString parsePublicUrl(const QString& text, QByteArray& url)
{
    QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1StringView("https") ||
        parsed.host().isEmpty()) {
        return QStringLiteral("--public-url takes https://HOST[:PORT]/[PATH/], not %1").arg(text);
    }
    if (!parsed.userInfo().isEmpty() || parsed.hasQuery() || parsed.hasFragment()) {
        return QStringLiteral("--public-url takes no user, query or fragment: "
                              "https://HOST[:PORT]/[PATH/]");
    }
    if (parsed.path().isEmpty())
        parsed.setPath(QStringLiteral("/"));
    // Resolves "." and ".." before the check of the ending, so that the links are built on the
    // path as it will really be: /a/../b/ becomes /b/.
    parsed = parsed.adjusted(QUrl::NormalizePathSegments);
    const QString written = parsed.toString(QUrl::FullyEncoded);
    if (!written.endsWith(u'/')) {
        return QStringLiteral("--public-url must end in / (the links are made by adding "
                              "account/reset to it): %1/")
            .arg(written);
    }
    url = written.toLatin1();
    return {};
}

// One row of the table below, from which parse() both declares the option to Qt's parser and picks
// the action. The name has no dashes, as the parser reports it. With takesValue the word after it
// goes into commandArgument and must not be empty.
struct Command
{
    const char* name;
    ServerOptions::Action action;
    bool takesValue;
};

// The operator's commands, one at a time; all but the count name what they act on.
constexpr Command commands[] = {
    {"count-accounts", ServerOptions::Action::CountAccounts, false},
    {"delete-account", ServerOptions::Action::DeleteAccount, true},
    {"send-password-reset", ServerOptions::Action::SendPasswordReset, true},
    {"set-password", ServerOptions::Action::SetPassword, true},
    {"backup-accounts", ServerOptions::Action::BackupAccounts, true},
};

// The options that take a value; each may be given once.
constexpr const char* valueOptions[] = {"listen",
                                        "certificate",
                                        "private-key",
                                        "database",
                                        "hash-workers",
                                        "network-threads",
                                        "queue-length",
                                        "max-connections",
                                        "max-connections-per-client",
                                        "password-hash-limits",
                                        "import",
                                        "sign-in-ceiling",
                                        "sign-ups-per-hour",
                                        "hash-priority",
                                        "mail-server",
                                        "mail-from",
                                        "public-url",
                                        "mail-credentials"};

// Long names only: with no short ones, a single-dash word ("-listen",
// "-h") is no option at all, and so refused.
QCommandLineOption describe(QLatin1StringView name, bool takesValue)
{
    // An option with a value name is one that takes a value, as far as QCommandLineOption is
    // concerned; the name itself is shown nowhere, since usage() is written by hand.
    QCommandLineOption option(name);
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    return option;
}

// What the options leave to be settled once all are read: the queue length
// follows the number of workers, the connections of one client the total.
struct Unsettled
{
    // -1 stands for "not given", because 0 is a length the operator may ask for.
    int queueLength = -1;
    // Here 0 can stand for "not given", because the option takes 1 at least.
    int perClient = 0;
};

// Reads the value of one option into `options`; the message for a wrong one.
QString take(const QString& option, const QString& value, ServerOptions& options,
             Unsettled& unsettled)
{
    // Branches either return a message of their own or set `ok` to false for the general one at
    // the end. Some store the value before judging it; that does no harm, as parse() drops the
    // options when it gets a message.
    bool ok = true;
    if (option == QLatin1StringView("--listen")) {
        if (!parseListen(value, options.listenAddress, options.listenPort)) {
            return QStringLiteral("--listen takes an IP address and a port, such as "
                                  "127.0.0.1:8443 or [::1]:8443, not %1")
                .arg(value);
        }
    } else if (option == QLatin1StringView("--certificate")) {
        options.certificate = value;
        ok = !value.isEmpty();
    } else if (option == QLatin1StringView("--private-key")) {
        options.privateKey = value;
        ok = !value.isEmpty();
    } else if (option == QLatin1StringView("--database")) {
        const bool postgres =
            std::any_of(postgresPrefixes.cbegin(), postgresPrefixes.cend(),
                        [&value](const QString& prefix) { return value.startsWith(prefix); });
        if (postgres) {
            // The URI is kept whole, with its prefix, while a path for SQLite loses the "sqlite:".
            // As --database can be given only once, at most one of the two fields is ever filled,
            // and later checks tell the stores apart by which one is empty.
            options.postgresUri = value.toUtf8();
        } else if (value.startsWith(sqlitePrefix) && value.size() > sqlitePrefix.size()) {
            options.databasePath = value.mid(sqlitePrefix.size());
        } else {
            // Not repeated: a mistyped URI may hold a password.
            return QStringLiteral(
                "--database takes sqlite:PATH or postgresql://[USER@]HOST[:PORT]/DATABASE");
        }
    } else if (option == QLatin1StringView("--import")) {
        if (!value.startsWith(sqlitePrefix) || value.size() == sqlitePrefix.size())
            return QStringLiteral("--import takes sqlite:PATH, not %1").arg(value);
        options.importPath = value.mid(sqlitePrefix.size());
    } else if (option == QLatin1StringView("--mail-server")) {
        return parseMailServer(value, options.mailServer, options.mailServerIsLoopback);
    } else if (option == QLatin1StringView("--mail-from")) {
        if (!MailAddress::isPlain(value.toUtf8())) {
            return QStringLiteral("--mail-from takes a plain address such as "
                                  "accounts@example.org, not %1")
                .arg(value);
        }
        options.mailFrom = value.toUtf8();
    } else if (option == QLatin1StringView("--public-url")) {
        return parsePublicUrl(value, options.publicUrl);
    } else if (option == QLatin1StringView("--mail-credentials")) {
        options.mailCredentials = value;
        ok = !value.isEmpty();
    } else if (option == QLatin1StringView("--hash-workers")) {
        ok = toCount(value, 1, mostWorkers, options.hashWorkers);
    } else if (option == QLatin1StringView("--network-threads")) {
        ok = toCount(value, 1, mostWorkers, options.networkThreads);
    } else if (option == QLatin1StringView("--hash-priority")) {
        if (value == QLatin1StringView("idle"))
            options.hashPriority = HashingPriority::Idle;
        else if (value == QLatin1StringView("low"))
            options.hashPriority = HashingPriority::Low;
        else if (value == QLatin1StringView("level"))
            options.hashPriority = HashingPriority::Level;
        else
            ok = false;
    } else if (option == QLatin1StringView("--queue-length")) {
        // Kept aside, as its default depends on --hash-workers, which may come later on the
        // command line.
        ok = toCount(value, 0, mostQueued, unsettled.queueLength);
    } else if (option == QLatin1StringView("--max-connections")) {
        ok = toCount(value, 1, mostConnections, options.maxConnections);
    } else if (option == QLatin1StringView("--sign-in-ceiling")) {
        ok = toCount(value, 1, mostPerHour, options.signInCeiling);
    } else if (option == QLatin1StringView("--sign-ups-per-hour")) {
        ok = toCount(value, 1, mostPerHour, options.signUpsPerHour);
    } else if (option == QLatin1StringView("--max-connections-per-client")) {
        // Kept aside too: it is compared with --max-connections once both are known, whichever
        // came first.
        ok = toCount(value, 1, mostConnections, unsettled.perClient);
    } else if (value == QLatin1StringView("interactive")) {
        // No test of the name leads here: --password-hash-limits is the one entry of valueOptions
        // without a branch above. A new option needs its branch before this point, or its value
        // would be read as a hash limit.
        options.hashLimits = accounts::PasswordHashLimits::interactive();
    } else if (value == QLatin1StringView("lowest")) {
        options.hashLimits = accounts::PasswordHashLimits::lowest();
    } else {
        ok = false;
    }
    if (!ok)
        return QStringLiteral("%1 does not take %2 (see --help)").arg(option, value);
    return {};
}

} // namespace

bool ServerOptions::isOperatorCommand() const
{
    // There is no default case, so that a compiler that warns about unhandled enumerators points
    // here when an action is added. Import counts as no operator command: parse() picks it by its
    // path, not from the table of commands.
    switch (action) {
    case Action::CountAccounts:
    case Action::DeleteAccount:
    case Action::SendPasswordReset:
    case Action::SetPassword:
    case Action::BackupAccounts:
        return true;
    case Action::Serve:
    case Action::Import:
    case Action::Help:
    case Action::Version:
        break;
    }
    return false;
}

QString ServerOptions::usage()
{
    // The numbers in this text are typed by hand. Whoever changes standardConnectionsPerClient,
    // the factor 16 for the queue, the mail ports or the tables of options must change them here
    // as well.
    return QStringLiteral(
        "Usage: quillabee-account-server --listen ADDRESS:PORT --certificate FILE\n"
        "           --private-key FILE --database sqlite:PATH|postgresql://… [options]\n"
        "       quillabee-account-server --database postgresql://… --import sqlite:PATH\n"
        "       quillabee-account-server --database sqlite:PATH|postgresql://… COMMAND\n"
        "Answers the game's sign-ups and sign-ins over HTTPS. Logs a line per request\n"
        "on standard error; of one client's, the first 20 in 10 s, then one line that\n"
        "counts the rest.\n"
        "\n"
        "  --listen ADDRESS:PORT    where to listen: 127.0.0.1:8443, [::1]:8443; port 0\n"
        "                           takes any free port. Prints \"listening on\n"
        "                           ADDRESS:PORT\" once it listens\n"
        "  --certificate FILE       the server's certificate chain (PEM)\n"
        "  --private-key FILE       its private key (PEM)\n"
        "  --database sqlite:PATH   the account file, as the game keeps it\n"
        "  --database postgresql://[USER@]HOST[:PORT]/DATABASE\n"
        "                           a PostgreSQL database that several servers may\n"
        "                           share; any libpq URI, and libpq's PG* variables\n"
        "                           give what it leaves out (postgresql:// alone:\n"
        "                           all of it). Passwords belong in ~/.pgpass\n"
        "  --import sqlite:PATH     copy every account of an embedded store's file or\n"
        "                           backup into the PostgreSQL database, and stop;\n"
        "                           accounts there already are skipped\n"
        "  --hash-workers N         passwords hashed at once (default: one per core it\n"
        "                           may run on, as taskset or CPUAffinity= leave\n"
        "                           them); each hash takes 64 MiB\n"
        "  --hash-priority idle|low|level\n"
        "                           hashing beside the network threads: idle gives way\n"
        "                           to them at once (default; for a machine of its own),\n"
        "                           low runs ten nice steps lower, level the same\n"
        "  --queue-length N         requests that may wait for a hashing worker\n"
        "                           (default: 16 per worker); more are told to retry\n"
        "  --network-threads N      threads that serve connections, each taking its\n"
        "                           share of them (default: one per core it may run on)\n"
        "  --max-connections N      open connections at most (default: 2048)\n"
        "  --sign-in-ceiling N      failed sign-ins on one account in any hour from\n"
        "                           all addresses together (default: 100); beyond it\n"
        "                           the account waits, its owner too\n"
        "  --sign-ups-per-hour N    sign-ups from one client address an hour\n"
        "                           (default: 20); raise it for many players\n"
        "                           behind one address\n"
        "  --max-connections-per-client N\n"
        "                           open connections of one client address at most\n"
        "                           (IPv4 whole, IPv6 by its /64; default: 64, or a\n"
        "                           quarter of --max-connections if that is less);\n"
        "                           below --max-connections\n"
        "  --password-hash-limits interactive|lowest\n"
        "                           for tests only: lowest makes hashes cheap and weak\n"
        "\n"
        "Password reset mail (without --mail-server, resets are off):\n"
        "  --mail-server smtp://HOST[:PORT]|smtps://HOST[:PORT]\n"
        "                           the relay that sends it: smtp:// must offer\n"
        "                           STARTTLS (tried only, on this machine's own\n"
        "                           addresses), smtps:// is TLS from the start;\n"
        "                           its certificate is checked against the system's\n"
        "                           authorities. Default ports 25 and 465\n"
        "  --mail-from ADDRESS      the sender's address (needed)\n"
        "  --public-url https://HOST[:PORT]/[PATH/]\n"
        "                           where players reach this server: the links\n"
        "                           are PUBLIC-URLaccount/reset#… (needed)\n"
        "  --mail-credentials FILE  the relay's user name on the first line, its\n"
        "                           password on the second; only its owner may\n"
        "                           read the file\n"
        "\n"
        "Commands for the operator, run beside a running server on the same\n"
        "--database (no --listen or certificate needed); each prints one line\n"
        "and exits 0, or says why not on standard error and exits 1:\n"
        "  --count-accounts         how many accounts there are\n"
        "  --delete-account EMAIL   delete every account of that address, those\n"
        "                           set aside included\n"
        "  --send-password-reset EMAIL\n"
        "                           mail that account a reset link now (needs the\n"
        "                           mail options) and say whether the relay took it\n"
        "  --set-password EMAIL     set that account's password: one line from\n"
        "                           standard input, or asked twice on a terminal\n"
        "  --backup-accounts PATH   a consistent copy of the embedded store, made\n"
        "                           while the server runs, into a new file only\n"
        "                           its owner may read; the game's\n"
        "                           --restore-accounts puts it back. For PostgreSQL,\n"
        "                           use pg_dump\n"
        "\n"
        "  --help                   show this and stop\n"
        "  --version                show the version and stop\n");
}

std::variant<ServerOptions, QString> ServerOptions::parse(const QStringList& arguments,
                                                          int processors)
{
    QCommandLineParser parser;
    for (const Command& command : commands)
        parser.addOption(describe(QLatin1StringView(command.name), command.takesValue));
    for (const char* name : valueOptions)
        parser.addOption(describe(QLatin1StringView(name), true));
    parser.addOption(describe(QLatin1StringView("help"), false));
    parser.addOption(describe(QLatin1StringView("version"), false));
    // Its verdict is not needed: the first argument it could not place is
    // found below, and named in the server's own words.
    parser.parse(QStringList{QStringLiteral("quillabee-account-server")} + arguments);

    ServerOptions options;
    Unsettled unsettled;
    QStringList given;
    QString command;
    // The parser also takes --name=value, and passes words and "--" on as
    // positional arguments; the server takes none of them. So the options it
    // found are matched back to the arguments one by one: every check runs
    // in the order the options were given, up to the first argument that is
    // neither an option of the server's nor an option's value.
    qsizetype next = 0;
    // optionNames() lists what the parser recognised, in order and with repeats, and leaves out
    // stray words. For "--count-accounts extra --help" it gives count-accounts and help; after the
    // first, `next` is 1 and the word there is "extra", not "--help", so the walk stops and
    // "extra" is what gets reported.
    for (const QString& name : parser.optionNames()) {
        const QString option = QStringLiteral("--") + name;
        // Also stops at "--listen=…", which the parser reports as "listen" although the argument
        // is not exactly "--listen".
        if (next >= arguments.size() || arguments.at(next) != option)
            break;
        ++next;
        // Each option is read once at most (a second time is refused), so its
        // value, when the arguments hold one, is the first.
        const auto valueOf = [&]() -> std::optional<QString> {
            const QStringList values = parser.values(name);
            if (values.isEmpty())
                return std::nullopt;
            // Steps over the value, so that `next` points at the following option again. A caller
            // that gets nullopt returns at once, so it does not matter that `next` stays put then.
            ++next;
            return values.first();
        };
        const auto found =
            std::find_if(std::cbegin(commands), std::cend(commands),
                         [&name](const Command& c) { return name == QLatin1StringView(c.name); });
        if (found != std::cend(commands)) {
            // Catches the same command given twice as well, and does so before valueOf() is asked,
            // which would return the first value for both.
            if (!command.isEmpty())
                return QStringLiteral("%1 and %2 are two commands: give one").arg(command, option);
            command = option;
            options.action = found->action;
            if (!found->takesValue)
                continue;
            const std::optional<QString> value = valueOf();
            if (!value || value->isEmpty())
                return QStringLiteral("%1 needs a value").arg(option);
            options.commandArgument = *value;
            continue;
        }
        // Returns at once: what was given before --help has been checked, what comes after is not
        // looked at, and none of the rules between options apply. --version works the same way.
        if (name == QLatin1StringView("help")) {
            options.action = Action::Help;
            return options;
        }
        if (name == QLatin1StringView("version")) {
            options.action = Action::Version;
            return options;
        }
        // Must come before valueOf(), which relies on each option being read once.
        if (given.contains(option))
            return QStringLiteral("%1 is given twice").arg(option);
        given.append(option);
        const std::optional<QString> value = valueOf();
        // Only a value that is absent ends here, as when the option is the last word. An empty one
        // goes on to take(), which judges it by the option.
        if (!value)
            return QStringLiteral("%1 needs a value").arg(option);
        if (const QString problem = take(option, *value, options, unsettled); !problem.isEmpty())
            return problem;
    }
    // Whatever the walk stopped at: an unknown option, a stray word or a --name=value. If every
    // argument was placed, `next` equals the size.
    if (next < arguments.size())
        return QStringLiteral("unknown option %1 (see --help)").arg(arguments.at(next));
    // These rules wait until all options are read, so their order on the command line does not
    // matter. They come ahead of the commands and the import and hold for those too. An empty
    // mailServer means the option was not given, since parseMailServer() writes a URL with scheme,
    // host and port whenever it succeeds.
    if (options.mailServer.isEmpty()) {
        for (const QString& needsServer :
             {QStringLiteral("--mail-from"), QStringLiteral("--public-url"),
              QStringLiteral("--mail-credentials")}) {
            if (given.contains(needsServer)) {
                return QStringLiteral("%1 is for reset mail: give --mail-server too")
                    .arg(needsServer);
            }
        }
    } else {
        if (options.mailFrom.isEmpty())
            return QStringLiteral("--mail-server needs --mail-from, the sender's address");
        if (options.publicUrl.isEmpty()) {
            return QStringLiteral("--mail-server needs --public-url, where the links in the "
                                  "mail lead");
        }
    }
    if (!command.isEmpty()) {
        if (!options.importPath.isEmpty())
            return QStringLiteral("%1 and --import are two commands: give one").arg(command);
        if (options.databasePath.isEmpty() && options.postgresUri.isEmpty())
            return QStringLiteral("%1 needs --database (see --help)").arg(command);
        // Asking for the server alone is enough: with one, the checks above have already made sure
        // of the sender and the public URL.
        if (options.action == Action::SendPasswordReset && options.mailServer.isEmpty()) {
            return QStringLiteral("--send-password-reset needs --mail-server, --mail-from and "
                                  "--public-url");
        }
        // A command leaves before the checks for listening and before the defaults are settled, so
        // the worker and thread counts, the queue length and the limit per client hold no computed
        // values in its options.
        return options;
    }
    // Only PostgreSQL can be the target, so sqlite: as the --database is refused here like a
    // missing one. An import, too, returns without the settled defaults.
    if (!options.importPath.isEmpty()) {
        if (options.postgresUri.isEmpty()) {
            return QStringLiteral(
                "--import copies into a PostgreSQL database: give --database postgresql://…");
        }
        options.action = Action::Import;
        return options;
    }
    if (options.listenAddress.isEmpty())
        return QStringLiteral("--listen is missing (see --help)");
    if (options.certificate.isEmpty())
        return QStringLiteral("--certificate is missing (see --help)");
    if (options.privateKey.isEmpty())
        return QStringLiteral("--private-key is missing (see --help)");
    if (options.databasePath.isEmpty() && options.postgresUri.isEmpty())
        return QStringLiteral("--database is missing (see --help)");
    // An option that was not given is 0 here and passes, since --max-connections is 1 at least. An
    // equal number is refused too: with 100 of 100 one client could hold them all.
    if (unsettled.perClient >= options.maxConnections) {
        return QStringLiteral("--max-connections-per-client %1 is not below --max-connections %2: "
                              "one client could take every connection")
            .arg(unsettled.perClient)
            .arg(options.maxConnections);
    }
    // A quarter of the total, between 1 and 64: 2048 / 4 = 512 is cut to 64, 100 / 4 gives 25, and
    // 3 / 4 = 0 is raised to 1, as a limit of 0 would leave no client a connection.
    options.maxConnectionsPerClient =
        unsettled.perClient > 0
            ? unsettled.perClient
            : std::clamp(options.maxConnections / 4, 1, standardConnectionsPerClient);
    // 0 means not given, as the option takes 1 at least. `processors` may be 0 or less when the
    // count is not known, and then one worker has to do.
    if (options.hashWorkers == 0)
        options.hashWorkers = processors > 0 ? processors : 1;
    if (options.networkThreads == 0)
        options.networkThreads = processors > 0 ? processors : 1;
    // Comes after the workers are settled, since it multiplies them: 4 workers give 64 waiting
    // requests. A length of 0 that was asked for is kept; only the -1 of Unsettled takes the
    // default.
    options.queueLength =
        unsettled.queueLength >= 0 ? unsettled.queueLength : 16 * options.hashWorkers;
    return options;
}

} // namespace server
