// SPDX-License-Identifier: MIT

// The account server at the interactive hash limits, on this machine:
//   bench_account_server [--cpus 0,1] [--seconds 5]
//                        [--database postgresql://… [--instances N]]
// --cpus pins the server, and the yardstick below, to those processors, so
// that the figures say what a server of that many cores does however many
// this machine has. With --database, the servers keep their accounts in that
// PostgreSQL database (run under pg_virtualenv, `postgresql://` will do), and
// --instances starts that many of them on the same processors, each with
// as many hashing workers, the clients spread over them.
//
// Yardstick: crypto_pwhash_str_verify at the store's interactive cost, on as
// many threads as the server has hashing workers, on the same processors.
// Sign-ins a second with 1, 2, 8 and 64 clients at once, in rounds, each as a
// ratio of the yardstick measured just before and after it; p50 and p99 of
// a sign-in, and of /v1/health at idle and while 64 clients keep the workers
// saturated; the same again with servers whose hashing runs level with their
// network thread (--hash-priority level), as ratios to the servers as they ship; and
// the server's resident memory for each of 1,000 idle TLS connections.
#include "accounts/password_hash_limits.h"
#include "bench/server/cpu_pinning.h"
#include "bench/server/spread.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int signInRounds = 3;

using Clock = std::chrono::steady_clock;

const QString benchPassword = QStringLiteral("correct horse battery");

double verificationsPerSecond(int threads, double seconds, const std::vector<int>& cpus)
{
    const auto limits = accounts::PasswordHashLimits::interactive();
    const QByteArray password = benchPassword.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()), limits.operations,
                          limits.memoryBytes) != 0)
        return 0;
    std::atomic<long> done{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            pinThisThread(cpus);
            while (Clock::now() < until) {
                if (crypto_pwhash_str_verify(hash, password.constData(),
                                             quint64(password.size())) == 0)
                    ++done;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    return double(done) / seconds;
}

struct Latencies
{
    std::mutex mutex;
    std::vector<double> milliseconds;

    void add(Clock::duration taken)
    {
        const std::lock_guard lock(mutex);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(taken).count());
    }
    double percentile(double p)
    {
        const std::lock_guard lock(mutex);
        if (milliseconds.empty())
            return 0;
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[std::size_t(p * double(milliseconds.size() - 1))];
    }
};

struct Run
{
    long signedIn = 0;
    long busy = 0;
    long other = 0;
    double seconds = 0;
};

// One account for each client: tries at one account at once count against
// it as the guessing throttle counts them.
QString benchEmail(int client)
{
    return QStringLiteral("bench%1@example.org").arg(client);
}

using Servers = std::vector<std::unique_ptr<AccountServerFixture>>;

Run signIns(const Servers& servers, int clients, double seconds, Latencies& latency,
            Latencies* health)
{
    const AccountServerFixture& first = *servers.front();
    std::atomic<long> signedIn{0};
    std::atomic<long> busy{0};
    std::atomic<long> other{0};
    std::atomic<bool> running{true};
    // Health is timed only while sign-ins are counted, not while the
    // clients are still shaking hands.
    std::atomic<bool> counting{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            const QByteArray request = HttpsClient::signInRequest(benchEmail(i), benchPassword);
            const AccountServerFixture& server = *servers.at(std::size_t(i) % servers.size());
            HttpsClient client(server.authority());
            if (!client.connectTo(server.port()))
                return;
            while (running) {
                const auto start = Clock::now();
                const auto reply = client.exchange(request);
                if (!reply)
                    return;
                if (reply->status == 200) {
                    latency.add(Clock::now() - start);
                    ++signedIn;
                } else if (reply->status == 503) {
                    // Told to come back: as a client should, after the wait.
                    ++busy;
                    QThread::sleep(reply->headers.value("retry-after").toInt());
                } else {
                    ++other;
                }
            }
        });
    }
    std::thread prober;
    if (health) {
        prober = std::thread([&] {
            HttpsClient client(first.authority());
            if (!client.connectTo(first.port()))
                return;
            const QByteArray probe = HttpsClient::request("GET", "/v1/health");
            while (running) {
                const auto start = Clock::now();
                if (!client.exchange(probe))
                    return;
                if (counting)
                    health->add(Clock::now() - start);
                QThread::msleep(5);
            }
        });
    }
    // Let every client reach the server before counting.
    QThread::msleep(300);
    const long before = signedIn;
    const auto started = Clock::now();
    counting = true;
    QThread::msleep(qint64(seconds * 1000));
    counting = false;
    const long counted = signedIn - before;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    running = false;
    for (auto& thread : threads)
        thread.join();
    if (prober.joinable())
        prober.join();
    return {counted, busy, other, elapsed};
}

// Servers with `options`, started on the processors this thread may run on,
// each with the bench's accounts (made, or there already in a shared
// database); none when one did not start.
Servers startServers(const QStringList& options, int instances)
{
    Servers servers;
    for (int i = 0; i < instances; ++i) {
        servers.push_back(std::make_unique<AccountServerFixture>(options));
        if (!servers.back()->isRunning()) {
            std::fprintf(stderr, "bench_account_server: a server did not start\n");
            return {};
        }
    }
    const AccountServerFixture& server = *servers.front();
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port()))
        return {};
    for (int i = 0; i < 64; ++i) {
        const auto made = client.exchange(HttpsClient::signUpRequest(benchEmail(i), benchPassword));
        if (!made || (made->status != 201 && made->status != 409))
            return {};
    }
    return servers;
}

// /v1/health alone and beside 64 clients signing in, gathered over rounds.
struct Saturation
{
    Latencies idle;
    Latencies busy;
    long signedIn = 0;
    double seconds = 0;

    void measure(const Servers& servers, double roundSeconds)
    {
        Latencies unused;
        signIns(servers, 0, roundSeconds, unused, &idle);
        const Run run = signIns(servers, 64, roundSeconds, unused, &busy);
        signedIn += run.signedIn;
        seconds += run.seconds;
    }
    double signInsPerSecond() const { return double(signedIn) / seconds; }
};

void printHealth(const char* what, Saturation& measured)
{
    std::printf("    %s: /v1/health idle p50 %.2f ms, p99 %.2f ms; with 64 clients signing in "
                "p50 %.2f ms, p99 %.2f ms (%.2fx idle p99); %.1f sign-ins a second\n",
                what, measured.idle.percentile(0.5), measured.idle.percentile(0.99),
                measured.busy.percentile(0.5), measured.busy.percentile(0.99),
                measured.busy.percentile(0.99) / measured.idle.percentile(0.99),
                measured.signInsPerSecond());
}

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    const QStringList arguments = app.arguments();
    std::vector<int> cpus;
    double seconds = 5;
    QString database;
    int instances = 1;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--cpus"))
            cpus = parseCpus(arguments.at(i + 1));
        else if (arguments.at(i) == QLatin1String("--seconds"))
            seconds = arguments.at(i + 1).toDouble();
        else if (arguments.at(i) == QLatin1String("--database"))
            database = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--instances"))
            instances = std::max(1, arguments.at(i + 1).toInt());
    }
    if (database.isEmpty())
        instances = 1;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const int workers = cpus.empty() ? int(std::thread::hardware_concurrency()) : int(cpus.size());
    // The server inherits the processors this thread may run on; the
    // clients, started later, may use every other one.
    cpu_set_t everyProcessor;
    sched_getaffinity(0, sizeof everyProcessor, &everyProcessor);
    pinThisThread(cpus);
    // Every client here is 127.0.0.1, standing for many players: room for
    // them all, the 1,000 idle connections too.
    QStringList options{QStringLiteral("--password-hash-limits"),
                        QStringLiteral("interactive"),
                        QStringLiteral("--hash-workers"),
                        QString::number(workers),
                        QStringLiteral("--network-threads"),
                        QString::number(workers),
                        QStringLiteral("--max-connections-per-client"),
                        QStringLiteral("2000")};
    if (!database.isEmpty())
        options << QStringLiteral("--database") << database;
    Servers servers = startServers(options, instances);
    pthread_setaffinity_np(pthread_self(), sizeof everyProcessor, &everyProcessor);
    if (servers.empty())
        return 1;
    const AccountServerFixture& server = *servers.front();

    std::printf("%d server%s, each with %d hashing workers%s; accounts in %s\n", instances,
                instances == 1 ? "" : "s", workers, cpus.empty() ? "" : " (servers pinned)",
                database.isEmpty() ? "SQLite" : "PostgreSQL");
    // The raw rate drifts over a run by more than the gap between it and
    // the sign-ins, so the two are measured in turns on the same
    // processors, and each sign-in round's ratio is to the mean of the raw
    // rates just before and just after it.
    std::printf("sign-ins a second against crypto_pwhash_str_verify (interactive, %d threads) "
                "around each, %d rounds of %.0f s each; min / median / max:\n",
                workers, signInRounds, seconds);
    for (const int clients : {1, 2, 8, 64}) {
        Latencies latency;
        std::vector<double> rates;
        std::vector<double> raws;
        std::vector<double> ratios;
        long busy = 0;
        long other = 0;
        double rawBefore = verificationsPerSecond(workers, seconds, cpus);
        for (int round = 0; round < signInRounds; ++round) {
            const Run run = signIns(servers, clients, seconds, latency, nullptr);
            const double rawAfter = verificationsPerSecond(workers, seconds, cpus);
            const double raw = (rawBefore + rawAfter) / 2;
            rawBefore = rawAfter;
            const double rate = double(run.signedIn) / run.seconds;
            rates.push_back(rate);
            raws.push_back(raw);
            ratios.push_back(rate / raw);
            busy += run.busy;
            other += run.other;
        }
        const Spread rate = Spread::of(rates);
        const Spread raw = Spread::of(raws);
        const Spread ratio = Spread::of(ratios);
        std::printf("%2d clients: %.1f / %.1f / %.1f sign-ins a second; raw %.1f / %.1f / %.1f; "
                    "ratio %.2f / %.2f / %.2f; sign-in p50 %.0f ms, p99 %.0f ms; told to retry "
                    "%ld times, other answers %ld\n",
                    clients, rate.least, rate.median, rate.most, raw.least, raw.median, raw.most,
                    ratio.least, ratio.median, ratio.most, latency.percentile(0.5),
                    latency.percentile(0.99), busy, other);
    }

    // Hashing below the network thread, as the servers ship, against level
    // with it: servers of both kinds on the same processors, measured in
    // turns, so that what else the machine does falls on both alike.
    pinThisThread(cpus);
    QStringList levelOptions = options;
    levelOptions << QStringLiteral("--hash-priority") << QStringLiteral("level");
    const Servers levelServers = startServers(levelOptions, instances);
    pthread_setaffinity_np(pthread_self(), sizeof everyProcessor, &everyProcessor);
    if (levelServers.empty())
        return 1;
    Saturation lowered;
    Saturation level;
    for (int round = 0; round < 2; ++round) {
        lowered.measure(servers, seconds / 2);
        level.measure(levelServers, seconds / 2);
    }
    std::printf("hashing priority, in turns, %.0f s of each:\n", seconds);
    printHealth("below the network thread (as shipped)", lowered);
    printHealth("level with it (--hash-priority level)", level);
    std::printf("    lowered against level: sign-ins a second %.2fx, health p99 at saturation "
                "%.2fx\n",
                lowered.signInsPerSecond() / level.signInsPerSecond(),
                lowered.busy.percentile(0.99) / level.busy.percentile(0.99));

    const long before = residentKiB(server.pid());
    std::vector<std::unique_ptr<HttpsClient>> idle;
    for (int i = 0; i < 1000; ++i) {
        auto client = std::make_unique<HttpsClient>(server.authority());
        if (!client->connectTo(server.port()) ||
            client->exchange(HttpsClient::request("GET", "/v1/health"))->status != 200)
            break;
        idle.push_back(std::move(client));
    }
    QThread::msleep(500);
    const long after = residentKiB(server.pid());
    std::printf("%zu idle TLS connections: resident %ld KiB -> %ld KiB, %.1f KiB each\n",
                idle.size(), before, after, double(after - before) / double(idle.size()));
    return 0;
}
