// SPDX-License-Identifier: MIT

// The real program's --change-password and --delete-account, given their
// lines on standard input (on Windows through cmd, as a player would pipe
// them), against the embedded store and the account server; what they did is
// checked by signing in afterwards.

#include "accounts/account_messages.h"
#include "accounts/account_server_client.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"
#include "tests/support/shared_account_server.h"
#include "tests/support/under_wine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace accounts;
using AccountTestSupport::registerAccount;
using AccountTestSupport::signIn;

namespace {

// Both passwords have spaces in them, so signing in afterwards also shows that the program took
// each input line whole and did not cut it at a blank.
const QString oldPassword = QStringLiteral("acorns in autumn");
const QString newPassword = QStringLiteral("chestnuts in winter");

// The defaults stand for a run that gave no result: a program that did not start or ran out of
// time leaves exit code -1, which matches no row, since the rows expect 0 or 1.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// The order in every test is the same: make an account, run the program as a separate process,
// then look at the account again. Apart from the last test, no service object is held while the
// program runs, because the embedded store is locked for as long as one is open.
class AccountCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void command_data();
    void command();
    void atTerminal_data();
    void atTerminal();
    void deletion_refusedWhileAGameUsesTheStore();

private:
    // Any value other than "server" means the embedded store.
    bool onServer(const QString& where) const { return where == QLatin1String("server"); }
    std::unique_ptr<AccountService> service(const QString& where) const;
    QStringList serverArguments(const QString& where) const;
    // Runs the program once with `lines` as its whole standard input and waits for it to end. A
    // failure on the way comes back as a default Run, so callers look at the exit code first.
    Run runProgram(const QStringList& arguments, const QStringList& lines);
    QString newAccount(const QString& where);
    void checkSignIns(const QString& where, const QString& email, const QString& signsIn,
                      bool deleted);

    // Holds the store's data folder and the input files that the tests write. It lasts as long as
    // the test object, so all rows share one store.
    QTemporaryDir m_data;
};

void AccountCommandsTest::initTestCase()
{
    // Checked first, because the paths of the store and of the input files are all built on this
    // folder.
    QVERIFY(m_data.isValid());
    // The program and this test find the same store: the game's name, in a
    // data folder of this run's own (where XDG paths apply; on Windows the
    // Wine prefix's, where every address is new).
    QCoreApplication::setApplicationName(QStringLiteral("Quillabee"));
    // Set before any store is opened or program started: QProcess hands this process's environment
    // on to its children, which is how the program comes to the same folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath(QStringLiteral("share"))));
}

// Each call makes a new object that the caller owns. Letting it go closes the store, so a caller
// decides by its scope when the program may open the same one.
std::unique_ptr<AccountService> AccountCommandsTest::service(const QString& where) const
{
    if (onServer(where))
        return std::make_unique<AccountServerClient>(SharedAccountServer::address());
    // The cheapest hashes that the store still checks in full.
    return std::make_unique<AccountStore>(AccountStore::defaultPath(),
                                          PasswordHashLimits::lowest());
}

// Gives an empty list for the store, so command() can append the result without asking which kind
// of row it runs.
QStringList AccountCommandsTest::serverArguments(const QString& where) const
{
    if (!onServer(where))
        return {};
    // The port is that of the running shared server; command() has already skipped the server rows
    // when it is 0.
    QStringList arguments{QStringLiteral("--account-server"),
                          QStringLiteral("https://127.0.0.1:%1").arg(SharedAccountServer::port())};
    // Wine's TLS takes no authority from a program; its prefix trusts the
    // server's already.
    if (!runsUnderWine())
        arguments << QStringLiteral("--account-server-ca") << SharedAccountServer::file("ca.pem");
    return arguments;
}

Run AccountCommandsTest::runProgram(const QStringList& arguments, const QStringList& lines)
{
    QByteArray input;
    for (const QString& line : lines)
        input += line.toUtf8() + '\n';
    QProcess process;
#ifdef Q_OS_WIN
    // From cmd, its lines piped in, as a player on Windows would give them.
    const QString inputFile = m_data.filePath(QStringLiteral("lines.txt"));
    QFile file(inputFile);
    // A short write counts as a failure too; otherwise the program would be judged on input that
    // the row did not give.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
        return {};
    // Closing flushes the buffered bytes; cmd's `type` would otherwise read a file that may still
    // be empty.
    file.close();
    // Z: is the drive on which Wine shows the Unix root, so a program at /build/game is started as
    // "Z:\build\game". Both paths are quoted because they may hold spaces.
    QString command = QStringLiteral("type \"%1\" | \"Z:%2\"")
                          .arg(QDir::toNativeSeparators(inputFile),
                               QDir::toNativeSeparators(QStringLiteral(QUILLABEE_PROGRAM)));
    for (const QString& argument : arguments)
        command += QStringLiteral(" \"%1\"").arg(argument);
    process.setProgram(QStringLiteral("cmd.exe"));
    // Passed on as it stands, without QProcess's own quoting. With /c, cmd takes off the outermost
    // pair of quotes and keeps those around each path and argument.
    process.setNativeArguments(QStringLiteral("/c \"%1\"").arg(command));
    process.start();
    // The program reads from the pipe inside the command, so cmd's own input can end at once.
    process.closeWriteChannel();
#else
    process.start(QStringLiteral(QUILLABEE_PROGRAM), arguments);
    // QProcess buffers what is written while the program is still starting, and closes the channel
    // only after the buffer has gone out. Without the close, a program that wants one more line
    // would wait until the time limit.
    process.write(input);
    process.closeWriteChannel();
#endif
    // False after two minutes, and also when the program could not be started. The second wait
    // lets a killed process end before its QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so -1 takes its place. Trimming removes the line
    // end, "\n" or "\r\n", which lets the callers compare a message exactly.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

// A new account with the old password; empty when it could not be made.
QString AccountCommandsTest::newAccount(const QString& where)
{
    // All rows work on the same store or server, so each needs an address that no earlier row has
    // signed up.
    const QString email = SharedAccountServer::freshEmail();
    // The store's lock goes with it, as a game's does when it ends.
    const std::unique_ptr<AccountService> accounts = service(where);
    return registerAccount(*accounts, QStringLiteral("Fox"), email, oldPassword).accepted
               ? email
               : QString();
}

// `signsIn` "OLD", "NEW" or nothing; a deleted account's address signs up
// again.
void AccountCommandsTest::checkSignIns(const QString& where, const QString& email,
                                       const QString& signsIn, bool deleted)
{
    // Opened only after the program has ended, so it reads what the program left behind. A failed
    // check returns from this helper alone and not from the test, which is why both callers make
    // it their last step.
    const std::unique_ptr<AccountService> accounts = service(where);
    // Both passwords are tried every time. For "NEW" the old one has to be refused as well, so a
    // change that left both valid would fail; for an empty `signsIn` neither may work.
    QCOMPARE(signIn(*accounts, email, oldPassword).accepted, signsIn == QLatin1String("OLD"));
    QCOMPARE(signIn(*accounts, email, newPassword).accepted, signsIn == QLatin1String("NEW"));
    if (deleted) {
        // Refused sign-ins alone could also come from an account that is merely blocked. That its
        // address can be registered again shows that the account is gone.
        const AccountAnswer again =
            registerAccount(*accounts, QStringLiteral("Fox again"), email, newPassword);
        QVERIFY2(again.accepted, qPrintable(again.message));
    }
}

void AccountCommandsTest::command_data()
{
    // The columns are filled by position, so the order here has to be the order of the `<<` chain
    // in `row` below.
    QTest::addColumn<QString>("where"); // "store" or "server"
    QTest::addColumn<QString>("option");
    // "EMAIL", "OLD" and "NEW" stand for the account's address and passwords.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // what it says, all of it or a part
    QTest::addColumn<QString>("signsIn"); // "OLD", "NEW" or "" afterwards

    const QString change = QStringLiteral("--change-password");
    const QString remove = QStringLiteral("--delete-account");
    const QString email = QStringLiteral("EMAIL");
    const QString old = QStringLiteral("OLD");
    const QString neu = QStringLiteral("NEW");
    // Each of the eight cases is added twice, as "store: change" and "server: change" for example,
    // which makes sixteen rows with the same expectations for both kinds of service.
    for (const QString& where : {QStringLiteral("store"), QStringLiteral("server")}) {
        const auto row = [&](const char* name, const QString& option, const QStringList& lines,
                             int exitCode, const QString& message, const QString& signsIn) {
            QTest::addRow("%s: %s", qPrintable(where), name)
                << where << option << lines << exitCode << message << signsIn;
        };
        row("change", change, {email, old, neu}, 0, AccountMessages::passwordChanged(), neu);
        // The wrong current password is one that keeps the rules, so only its not being the
        // account's can cause the refusal.
        row("change with the wrong password", change, {email, neu, neu}, 1,
            AccountMessages::signInRefused(), old);
        // The current password is right here, so the refusal comes from the new one. "short" holds
        // no placeholder and reaches the program as written.
        row("change to a password that breaks the rules", change,
            {email, old, QStringLiteral("short")}, 1, AccountMessages::passwordTooShort(), old);
        // The line number in the message is that of the first line that did not come: two were
        // given, so it is 3.
        row("change without the new password", change, {email, old}, 1,
            QStringLiteral("Standard input ended before the new password (line 3)"), old);
        row("change with nothing", change, {}, 1,
            QStringLiteral("Standard input ended before the address (line 1)"), old);
        // The empty last column means that neither password signs in any more.
        row("delete", remove, {email, old}, 0, AccountMessages::accountDeleted(), QString());
        row("delete with the wrong password", remove, {email, neu}, 1,
            AccountMessages::signInRefused(), old);
        row("delete without the password", remove, {email}, 1,
            QStringLiteral("Standard input ended before the password (line 2)"), old);
    }
}

void AccountCommandsTest::command()
{
    QFETCH(QString, where);
    QFETCH(QString, option);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, signsIn);
    // Asked before newAccount(), which would already need the server. The store rows run either
    // way.
    if (onServer(where) && SharedAccountServer::port() == 0)
        QSKIP("no account server runs for this test");

    const QString email = newAccount(where);
    QVERIFY(!email.isEmpty());
    // The replacement works inside each line and minds upper and lower case. The passwords are in
    // small letters, so "NEW" cannot match within an old password that was just put in.
    lines.replaceInStrings(QStringLiteral("EMAIL"), email);
    lines.replaceInStrings(QStringLiteral("OLD"), oldPassword);
    lines.replaceInStrings(QStringLiteral("NEW"), newPassword);

    const Run run = runProgram(QStringList{option} + serverArguments(where), lines);
    // The message carries both output streams, since the number alone would not tell why a run
    // failed; -1 here means a crash, a time-out or a program that never started.
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit code %1; stdout: %2; stderr: %3")
                            .arg(run.exitCode)
                            .arg(run.out, run.err)));
    // The answer on standard output, a refusal on standard error, alone.
    if (exitCode == 0) {
        // A success has to match in full, while a refusal needs only the program's prefix and the
        // row's part of the sentence.
        QCOMPARE(run.out, message);
        QCOMPARE(run.err, QString());
    } else {
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QLatin1String("quillabee: ")) && run.err.contains(message),
                 qPrintable(run.err));
    }

    // Only a deletion that succeeded frees the address. After a refused one the account is still
    // there, and signing up again is not tried.
    checkSignIns(where, email, signsIn,
                 option == QLatin1String("--delete-account") && exitCode == 0);
}

void AccountCommandsTest::atTerminal_data()
{
    // There is no "where" column: these rows use the embedded store alone.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("typed"); // as in command_data
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("signsIn");

    const QString email = QStringLiteral("EMAIL");
    // What the terminal should show, line by line. The address follows its prompt because it is
    // echoed; the password prompts end in their blank with nothing after it.
    const QStringList changePrompts{
        QStringLiteral("Address: EMAIL"), QStringLiteral("Current password: "),
        QStringLiteral("New password: "), QStringLiteral("New password again: ")};
    QTest::newRow("change") << QStringLiteral("--change-password")
                            << QStringList{email, QStringLiteral("OLD"), QStringLiteral("NEW"),
                                           QStringLiteral("NEW")}
                            << changePrompts << 0 << AccountMessages::passwordChanged()
                            << QStringLiteral("NEW");
    // The two entries differ only at the fourth prompt, so all four prompts appear before the
    // refusal, and the old password stays valid.
    QTest::newRow("change, the new passwords differ")
        << QStringLiteral("--change-password")
        << QStringList{email, QStringLiteral("OLD"), QStringLiteral("NEW"), QStringLiteral("OTHER")}
        << changePrompts << 1 << AccountMessages::newPasswordsDiffer() << QStringLiteral("OLD");
    // A deletion asks for the password once, so two answers are enough.
    QTest::newRow("delete") << QStringLiteral("--delete-account")
                            << QStringList{email, QStringLiteral("OLD")}
                            << QStringList{QStringLiteral("Address: EMAIL"),
                                           QStringLiteral("Password: ")}
                            << 0 << AccountMessages::accountDeleted() << QString();
}

// A player types at a terminal: asked for each line, the address shown as it
// is typed and no password ever.
void AccountCommandsTest::atTerminal()
{
#ifdef Q_OS_WIN
    QSKIP("a pseudo-terminal is a POSIX one");
#else
    QFETCH(QString, option);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, prompts);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, signsIn);
    const QString otherPassword = QStringLiteral("hazelnuts in spring");

    const QString email = newAccount(QStringLiteral("store"));
    QVERIFY(!email.isEmpty());
    // The expected prompts hold "EMAIL" too. Looping over pointers changes the two fetched lists
    // themselves and not copies of them.
    for (QStringList* lines : {&typed, &prompts}) {
        lines->replaceInStrings(QStringLiteral("EMAIL"), email);
        lines->replaceInStrings(QStringLiteral("OLD"), oldPassword);
        lines->replaceInStrings(QStringLiteral("NEW"), newPassword);
        lines->replaceInStrings(QStringLiteral("OTHER"), otherPassword);
    }
    const QString answers = m_data.filePath(QStringLiteral("typed.txt"));
    QFile file(answers);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One answer per line with a newline after the last, so that the final answer is also a
    // finished line.
    file.write(typed.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();

    QProcess terminal;
    // The script gets the file of answers, then the program and its option. The exit code and text
    // checked below are the script's, so it has to pass on those of the program.
    terminal.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(QUILLABEE_TEST_SOURCE_DIR "/at-a-terminal"), answers,
                    QStringLiteral(QUILLABEE_PROGRAM), option});
    QVERIFY(terminal.waitForFinished(120000));
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
    QVERIFY2(terminal.exitStatus() == QProcess::NormalExit && terminal.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit code %1: %2").arg(terminal.exitCode()).arg(shown)));
    // A terminal turns each "\n" into "\r\n". For a deletion the split gives the address line, the
    // password prompt, the message and an empty piece after the last line end; the two takeLast()
    // calls remove the last two, and the prompts remain.
    QStringList lines = shown.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    // A terminal shows standard output and standard error as one text, so a refusal is found here
    // as well, with its prefix.
    QCOMPARE(lines.takeLast(), exitCode == 0 ? message : QStringLiteral("quillabee: ") + message);
    QCOMPARE(lines, prompts);
    for (const QString& password : {oldPassword, newPassword, otherPassword})
        QVERIFY2(!shown.contains(password), qPrintable(shown));

    // `signsIn` is empty only in the row that deletes, so it also tells whether the address should
    // be free again.
    checkSignIns(QStringLiteral("store"), email, signsIn, signsIn.isEmpty());
#endif
}

// A game that runs keeps its player's account in use: it is not deleted under
// it, and stays as it was.
void AccountCommandsTest::deletion_refusedWhileAGameUsesTheStore()
{
    const QString email = SharedAccountServer::freshEmail();
    // Kept open to the end of the test, unlike the service in newAccount(): its lock is what the
    // program has to run into.
    AccountStore game(AccountStore::defaultPath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(game, QStringLiteral("Fox"), email, oldPassword).accepted);

    // Without server arguments the program turns to the embedded store, the one that `game` holds.
    const Run run = runProgram({QStringLiteral("--delete-account")}, {email, oldPassword});
    QCOMPARE(run.exitCode, 1);
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(AccountStore::defaultPath()).absolutePath());
    // Compared whole, so the folder has to be written as the program writes it: absolute and with
    // the platform's separators.
    QCOMPARE(run.err, QStringLiteral("quillabee: ") + AccountMessages::accountsInUse(folder));
    // Signing in through the same object shows that the refused deletion harmed neither the
    // account nor the store that was open meanwhile.
    QVERIFY(signIn(game, email, oldPassword).accepted);
}

// Needs no display, since this process opens no window; the application object it makes is still
// there for QProcess.
QTEST_GUILESS_MAIN(AccountCommandsTest)
#include "tst_account_commands.moc"
