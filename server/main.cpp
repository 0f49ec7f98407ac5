// SPDX-License-Identifier: MIT

#include "clocks/scaled_clock.h"
#include "clocks/system_clock.h"
#include "server/account_server.h"
#include "server/hashing_pool.h"
#include "server/mail_credentials.h"
#include "server/memory_guessing_throttle.h"
#include "server/operator_command.h"
#include "server/postgres_account_records.h"
#include "server/postgres_guessing_throttle.h"
#include "server/postgres_import.h"
#include "server/postgres_schema.h"
#include "server/request_handler.h"
#include "server/reset_mailer.h"
#include "server/server_options.h"
#include "server/smtp_relay.h"
#include "server/sqlite_account_records.h"
#include "server/test_time_scale.h"
#include "server/tls_context.h"

#include <QStringList>

#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace server;

namespace {

// How long a request waits for another program's lock on the account file,
// as the game's own store does.
constexpr std::chrono::milliseconds busyTimeout{5'000};

int refuse(const QString& message)
{
    std::fprintf(stderr, "quillabee-account-server: %s\n", qUtf8Printable(message.simplified()));
    return 1;
}

// Every connection is a file descriptor; the soft limit is often 1024, far
// below the connection cap.
void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The cores this process may run on, which taskset, a container or systemd's
// CPUAffinity= may make fewer than the machine's: a worker more than those
// only waits for a turn, and holds its 64 MiB meanwhile.
int processorsToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    // A machine of more cores than a cpu_set_t holds.
    return int(std::thread::hardware_concurrency());
}

// What is still queued when the server stops gets this long to go out.
constexpr std::chrono::seconds mailGrace{10};

// The reset mail's sender, when the options name a mail server; null and no
// problem when they do not.
std::unique_ptr<ResetMailer> makeMailer(const ServerOptions& options, QString& problem)
{
    if (options.mailServer.isEmpty())
        return nullptr;
    auto credentials = std::make_shared<MailCredentials>();
    if (!options.mailCredentials.isEmpty()) {
        if (const std::optional<QString> unreadable = credentials->load(options.mailCredentials)) {
            problem = *unreadable;
            return nullptr;
        }
    }
    SmtpRelay relay(options.mailServer, options.mailServerIsLoopback, options.mailFrom,
                    std::move(credentials), SmtpRelay::Timeouts{});
    return std::make_unique<ResetMailer>(
        std::move(relay), options.publicUrl,
        [](const QString& line) { std::fprintf(stderr, "%s\n", qUtf8Printable(line)); });
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    auto parsed = ServerOptions::parse(arguments, processorsToRunOn());
    if (const auto* message = std::get_if<QString>(&parsed))
        return refuse(*message);
    const ServerOptions& options = std::get<ServerOptions>(parsed);
    if (options.action == ServerOptions::Action::Help) {
        std::fputs(qUtf8Printable(ServerOptions::usage()), stdout);
        return 0;
    }
    if (options.action == ServerOptions::Action::Version) {
        std::printf("quillabee-account-server %s\n", QUILLABEE_VERSION);
        return 0;
    }

    if (options.isOperatorCommand()) {
        if (sodium_init() < 0)
            return refuse(QStringLiteral("libsodium cannot be used"));
        QString problem;
        std::unique_ptr<ResetMailer> mailer;
        if (options.action == ServerOptions::Action::SendPasswordReset) {
            mailer = makeMailer(options, problem);
            if (mailer == nullptr)
                return refuse(problem);
        }
        return OperatorCommand(options, mailer.get()).run();
    }

    // Root's rights would let a fault in the server reach every file of the
    // machine; it needs none of them.
    if (options.action == ServerOptions::Action::Serve && geteuid() == 0) {
        std::fputs("quillabee-account-server: warning: running as root; run it as a user of its "
                   "own, as its systemd unit does\n",
                   stderr);
    }

    // A client that goes away mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    if (sodium_init() < 0)
        return refuse(QStringLiteral("libsodium cannot be used"));

    QString problem;
    if (options.action == ServerOptions::Action::Import) {
        PostgresConnection connection(options.postgresUri);
        if (const std::optional<QString> unusable = PostgresSchema::upgrade(connection))
            return refuse(QStringLiteral("the account database cannot be used: %1").arg(*unusable));
        const PostgresImport::Report report =
            PostgresImport::importFile(connection, options.importPath);
        if (!report.succeeded)
            return refuse(report.message);
        std::printf("%s\n", qUtf8Printable(report.message));
        return 0;
    }
    // A reload asked for while the server is still starting finds the files
    // it is reading anyway; until the server takes SIGHUP itself it must not
    // end the process.
    std::signal(SIGHUP, SIG_IGN);
    TlsContext tls;
    if (!tls.load(options.certificate, options.privateKey, problem))
        return refuse(problem);

    const bool postgres = !options.postgresUri.isEmpty();
    if (postgres) {
        PostgresConnection connection(options.postgresUri);
        if (const std::optional<QString> unusable = PostgresSchema::upgrade(connection))
            return refuse(QStringLiteral("the account database cannot be used: %1").arg(*unusable));
    }
    const double timeScale =
        testTimeScale(qEnvironmentVariable("QUILLABEE_ACCOUNT_SERVER_TEST_TIME_SCALE"));
    GuessingLimits limits;
    limits.accountTries = options.signInCeiling;
    limits.signUps = options.signUpsPerHour;
    std::vector<WorkerStore> stores;
    for (int i = 0; i < options.hashWorkers; ++i) {
        WorkerStore store;
        if (postgres) {
            auto records =
                std::make_unique<PostgresAccountRecords>(options.postgresUri, options.hashLimits);
            store.sharedThrottle =
                std::make_unique<PostgresGuessingThrottle>(records->connection(), limits);
            store.records = std::move(records);
        } else {
            store.records = std::make_unique<SqliteAccountRecords>(
                options.databasePath, options.hashLimits,
                std::chrono::duration_cast<std::chrono::milliseconds>(busyTimeout * timeScale));
        }
        stores.push_back(std::move(store));
    }
    HashingPool pool(std::move(stores), options.queueLength, options.hashPriority);
    if (const std::optional<QString> unusable = pool.open())
        return refuse(QStringLiteral("the account store cannot be used: %1").arg(*unusable));

    std::unique_ptr<ResetMailer> mailer = makeMailer(options, problem);
    if (mailer == nullptr && !options.mailServer.isEmpty())
        return refuse(problem);

    const clocks::SystemClock systemClock;
    // Under a test's time scale the throttle's waits pass sooner too, while
    // it still names them in whole seconds.
    const clocks::ScaledClock clock(systemClock, timeScale);
    MemoryGuessingThrottle throttle(clock, limits);
    // Reset mail, to the request handler: a stored reset link is handed to
    // the mailer's queue from the hashing worker's job. Without a mail
    // server there is no send function, and resets are off.
    PasswordResets resets;
    if (mailer != nullptr) {
        resets.sendMail = [&mailer](const HashingJob::ResetMail& mail) {
            return mailer->queue(mail.email, mail.name, mail.token);
        };
    }
    RequestHandler handler(clock, throttle, std::move(resets));
    AccountServer server(tls, handler, pool, options.maxConnections,
                         options.maxConnectionsPerClient, options.networkThreads,
                         ConnectionDeadlines().scaledBy(timeScale),
                         std::chrono::duration_cast<RequestLog::Clock::duration>(
                             RequestLog::defaultWindow * timeScale));
    if (!server.listen(options.listenAddress, options.listenPort, problem))
        return refuse(problem);

    pool.start();
    if (mailer != nullptr)
        mailer->start();
    const double hashMiB = double(options.hashLimits.memoryBytes) / (1024.0 * 1024.0);
    std::fprintf(stderr,
                 "hashing: %d workers x %.2f MiB = %.2f MiB at most, %d requests may wait, "
                 "%d connections at most, %d of one client\n",
                 options.hashWorkers, hashMiB, hashMiB * options.hashWorkers, options.queueLength,
                 options.maxConnections, options.maxConnectionsPerClient);
    std::printf("listening on %s\n", server.listeningOn().constData());
    std::fflush(stdout);

    server.run();
    // Whatever is still queued is answered into the void: the connections
    // are gone, but a sign-up that was made stays made.
    pool.stop();
    // After the pool: its last jobs may have queued mail.
    if (mailer != nullptr)
        mailer->stop(mailGrace);
    std::fprintf(stderr, "stopped\n");
    return 0;
}
