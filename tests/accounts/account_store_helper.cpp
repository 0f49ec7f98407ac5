// SPDX-License-Identifier: MIT

// A second process for the account tests, driving a store with the lowest
// hash limits:
//   account_store_helper race <database>
//       registers each e-mail read from stdin, answering one line per e-mail
//   account_store_helper commit <database>
//       registers accounts from two threads, each with its own connection,
//       until stdin ends, then prints how many were accepted
//   account_store_helper probe <database>
//       prints "locked" when another program holds the file's write lock, or
//       "free" when this one could take it
//   account_store_helper crash <database> <prefix>
//       registers <prefix>-<n>@example.org with password pw-<n> for n = 0, 1,
//       ... and prints each e-mail once its registration has been answered
// and, where POSIX resource limits and users exist:
//   account_store_helper full <database> <max file bytes>
//       the same with files capped at the given size, until a registration is
//       refused; prints the accepted e-mails, then "refused: <message>"
//   account_store_helper unprivileged <database>
//       as user and group nobody when started as root, since root ignores
//       file permissions; prints the answers to one sign-up and one sign-in
#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "accounts/account_store.h"
#include "tests/accounts/account_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace accounts;

namespace {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

// Answers once the store has opened its file.
void waitUntilOpen(AccountStore& store)
{
    AccountTestSupport::signIn(store, "nobody@example.org", "-");
}

int race(AccountStore& store)
{
    waitUntilOpen(store);
    printLine("ready");
    std::string email;
    while (std::getline(std::cin, email)) {
        const auto answer = AccountTestSupport::registerAccount(
            store, "Racer", QString::fromStdString(email), "password");
        printLine(answer.accepted ? QStringLiteral("accepted") : answer.message);
    }
    return 0;
}

// Two connections taking sign-ups at once, as the server's hashing workers
// do, each with a store of its own in this one process.
int commitUntilStdinEnds(const QString& path)
{
    constexpr int workers = 2;
    std::atomic<bool> ended{false};
    std::atomic<int> accepted{0};
    std::atomic<int> opened{0};
    std::vector<std::thread> committers;
    for (int worker = 0; worker < workers; ++worker) {
        committers.emplace_back([&, worker] {
            AccountDatabase database(path, PasswordHashLimits::lowest(), std::chrono::seconds(10));
            qint64 accounts = 0;
            database.countAccounts(accounts);
            ++opened;
            for (int n = 0; !ended; ++n) {
                const auto registration = std::get<Registration>(AccountInput::checkRegistration(
                    "Committer", QStringLiteral("commit-%1-%2@example.org").arg(worker).arg(n),
                    "password"));
                if (database.registerAccount(registration) == AccountResult::Accepted)
                    ++accepted;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Ready once both have opened the file, which each holds alone for a
    // moment as it starts.
    while (opened < workers)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    printLine("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    ended = true;
    for (std::thread& committer : committers)
        committer.join();
    printLine(QString::number(accepted));
    return 0;
}

// Without waiting, and leaving the file as it is.
int probeWriteLock(const QString& path)
{
    sqlite3* database = nullptr;
    int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &database,
                                 SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        printLine("free");
    else if (result == SQLITE_BUSY)
        printLine("locked");
    else
        printLine(QString::fromUtf8(sqlite3_errstr(result)));
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return 0;
}

int registerUntilRefused(AccountStore& store, const QString& prefix)
{
    for (int n = 0;; ++n) {
        const QString email = QStringLiteral("%1-%2@example.org").arg(prefix).arg(n);
        const auto answer = AccountTestSupport::registerAccount(
            store, "Crash", email, QStringLiteral("password-%1").arg(n));
        if (!answer.accepted) {
            printLine("refused: " + answer.message);
            return 0;
        }
        printLine(email);
    }
}

#ifdef Q_OS_UNIX
int full(AccountStore& store, long maxFileBytes)
{
    waitUntilOpen(store);
    // Writing past the cap then fails with EFBIG, as on a full disk, rather
    // than killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
        return 2;
    return registerUntilRefused(store, "full");
}

bool dropRoot()
{
    const uid_t nobody = 65534;
    return geteuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
}

int unprivileged(AccountStore& store)
{
    printLine(
        AccountTestSupport::registerAccount(store, "Ada", "new@example.org", "password").message);
    printLine(AccountTestSupport::signIn(store, "ada@example.org", "password").message);
    return 0;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments[1];
#ifdef Q_OS_UNIX
    if (mode == "unprivileged" && !dropRoot())
        return 3;
#endif
    if (mode == "commit")
        return commitUntilStdinEnds(arguments[2]);
    if (mode == "probe")
        return probeWriteLock(arguments[2]);
    AccountStore store(arguments[2], PasswordHashLimits::lowest());
    if (mode == "race")
        return race(store);
    if (mode == "crash" && arguments.size() == 4)
        return registerUntilRefused(store, arguments[3]);
#ifdef Q_OS_UNIX
    if (mode == "unprivileged")
        return unprivileged(store);
    if (mode == "full" && arguments.size() == 4)
        return full(store, arguments[3].toLong());
#endif
    return 2;
}
