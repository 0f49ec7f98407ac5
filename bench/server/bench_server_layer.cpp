// SPDX-License-Identifier: MIT

// The account server's HTTP and TLS layer beside nginx, on the same cores:
//   bench_server_layer [--cpus 0,1] [--load-cpus 2,3,4,5,6,7] [--seconds 3]
//                      [--rounds 3] [--idle 1000] [--network-threads N]
// Both servers get the same certificate and key (P-256), TLS 1.3 with
// X25519, the same 15-byte health answer and one log line per request, and
// are pinned to --cpus (nginx with a worker for each); the load runs on
// --load-cpus, one event-loop thread for each. OPENSSL_CONF points both,
// and the load, at an empty file: OpenSSL's own defaults, whatever this
// machine prefers. The servers are measured in turns, round after round,
// so that what else the machine does falls on both alike; each figure is
// printed as min / median / max over the rounds, with the ratio ours/nginx
// of each round.
//
// Figures: /v1/health a second over 64 keep-alive connections and the
// servers' processor time per request; full handshakes a second (a new
// connection for each request, no resumption, 64 at once) and processor
// time per handshake; p99 latency at 5,000 requests a second over 16
// connections; proportional memory per idle TLS connection.
#include "bench/server/cpu_pinning.h"
#include "bench/server/nginx_server.h"
#include "bench/server/process_usage.h"
#include "bench/server/spread.h"
#include "bench/server/tls_load.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace {

// The account server's answer to /v1/health, served by nginx too.
const QByteArray healthBody = QByteArrayLiteral("{\"status\":\"ok\"}");

struct Figure
{
    const char* name;
    const char* unit;
    double scale; // from what is measured to what is printed
    std::vector<double> ours;
    std::vector<double> theirs;
};

void printSpread(const std::vector<double>& values, double scale)
{
    const Spread spread = Spread::of(values);
    std::printf(" %9.4g %9.4g %9.4g |", spread.least * scale, spread.median * scale,
                spread.most * scale);
}

void print(const Figure& figure)
{
    std::printf("%-40s %-4s |", figure.name, figure.unit);
    printSpread(figure.ours, figure.scale);
    printSpread(figure.theirs, figure.scale);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < figure.ours.size() && i < figure.theirs.size(); ++i)
        ratios.push_back(figure.ours[i] / figure.theirs[i]);
    printSpread(ratios, 1);
    std::printf("\n");
}

// One server as the rounds see it.
struct Contender
{
    quint16 port;
    std::function<std::vector<qint64>()> processes;
};

// Processor time per counted answer, over exactly the counted span.
struct ProcessorSpan
{
    const Contender& contender;
    double atStart = 0;
    double atEnd = 0;

    TlsLoad::Mark start()
    {
        return [this] {
            atStart = processorSeconds(contender.processes());
        };
    }
    TlsLoad::Mark end()
    {
        return [this] {
            atEnd = processorSeconds(contender.processes());
        };
    }
    double per(const LoadResult& result) const
    {
        return result.answers > 0 ? (atEnd - atStart) / double(result.answers) : 0;
    }
};

void reportFailures(const char* what, const LoadResult& result)
{
    if (result.failures > 0)
        std::fprintf(stderr, "  %s: %ld requests failed\n", what, result.failures);
}

std::vector<int> otherCpus(const std::vector<int>& taken)
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 6; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && std::find(taken.begin(), taken.end(), cpu) == taken.end())
            cpus.push_back(cpu);
    }
    return cpus;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything loads OpenSSL's configuration, here or in a server.
    QTemporaryDir scratch;
    const QString openSslConf = scratch.filePath(QStringLiteral("openssl.cnf"));
    {
        QFile empty(openSslConf);
        if (!empty.open(QIODevice::WriteOnly))
            return 1;
    }
    qputenv("OPENSSL_CONF", openSslConf.toUtf8());

    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<int> cpus{0, 1};
    std::vector<int> loadCpus;
    double seconds = 3;
    int rounds = 3;
    int idleConnections = 1000;
    // One per core given, the server's own default there, unless told.
    int networkThreads = 0;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (option == QLatin1String("--cpus"))
            cpus = parseCpus(value);
        else if (option == QLatin1String("--load-cpus"))
            loadCpus = parseCpus(value);
        else if (option == QLatin1String("--seconds"))
            seconds = std::clamp(value.toDouble(), 0.5, 60.0);
        else if (option == QLatin1String("--rounds"))
            rounds = std::clamp(value.toInt(), 3, 31);
        else if (option == QLatin1String("--idle"))
            idleConnections = std::clamp(value.toInt(), 10, 4000);
        else if (option == QLatin1String("--network-threads"))
            networkThreads = std::clamp(value.toInt(), 1, 64);
    }
    if (loadCpus.empty())
        loadCpus = otherCpus(cpus);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // Both servers inherit these processors from this thread.
    pinThisThread(cpus);
    QStringList serverOptions{QStringLiteral("--max-connections-per-client"),
                              QStringLiteral("5000"), QStringLiteral("--max-connections"),
                              QStringLiteral("6000")};
    serverOptions << QStringLiteral("--network-threads")
                  << QString::number(networkThreads > 0 ? networkThreads : int(cpus.size()));
    AccountServerFixture ours(serverOptions);
    if (!ours.isRunning()) {
        std::fprintf(stderr, "bench_server_layer: the account server did not start\n");
        return 1;
    }
    const QString folder = ours.folder();
    NginxServer nginx(folder + QStringLiteral("/server.pem"),
                      folder + QStringLiteral("/server-key.pem"), cpus, healthBody);
    pinThisThread(loadCpus);
    if (!nginx.isRunning()) {
        std::fprintf(stderr, "bench_server_layer: %s\n", qPrintable(nginx.problem()));
        return 1;
    }

    const TlsLoad load(loadCpus, int(loadCpus.size()),
                       HttpsClient::request("GET", "/v1/health", {}, {}), healthBody);
    const Contender contenders[] = {
        {ours.port(),
         [&ours] {
             return std::vector<qint64>{ours.pid()};
         }},
        {nginx.port(),
         [&nginx] {
             return nginx.processes();
         }},
    };

    Figure requests{"/v1/health, keep-alive, 64 connections", "k/s", 1e-3, {}, {}};
    Figure requestCpu{"CPU per health request", "us", 1e6, {}, {}};
    Figure handshakes{"full handshakes a second, 64 at once", "k/s", 1e-3, {}, {}};
    Figure handshakeCpu{"CPU per full handshake", "us", 1e6, {}, {}};
    Figure p99{"p99 at 5,000/s over 16 connections", "ms", 1, {}, {}};
    Figure idle{"PSS per idle TLS connection", "KiB", 1, {}, {}};

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t which = 0; which < 2; ++which) {
            const Contender& contender = contenders[which];
            const bool isOurs = which == 0;
            const char* const who = isOurs ? "ours" : "nginx";

            ProcessorSpan span{contender};
            const LoadResult kept =
                load.keepAlive(contender.port, 64, seconds, span.start(), span.end());
            reportFailures(who, kept);
            (isOurs ? requests.ours : requests.theirs).push_back(kept.perSecond());
            (isOurs ? requestCpu.ours : requestCpu.theirs).push_back(span.per(kept));

            const double loadBefore = processorSeconds({QCoreApplication::applicationPid()});
            const LoadResult fresh =
                load.handshakes(contender.port, 64, seconds, span.start(), span.end());
            const double loadCores =
                (processorSeconds({QCoreApplication::applicationPid()}) - loadBefore) /
                (fresh.seconds + 0.5);
            reportFailures(who, fresh);
            (isOurs ? handshakes.ours : handshakes.theirs).push_back(fresh.perSecond());
            (isOurs ? handshakeCpu.ours : handshakeCpu.theirs).push_back(span.per(fresh));

            LoadResult paced = load.fixedRate(contender.port, 16, 5000, seconds);
            reportFailures(who, paced);
            (isOurs ? p99.ours : p99.theirs).push_back(paced.percentile(0.99));

            // How busy the server's cores were, to tell a saturated server
            // from a load that could not keep up.
            std::fprintf(
                stderr,
                "round %d %s: %.0f/s, %.0f handshakes/s (%.2f server cores busy, load %.2f), "
                "p99 %.2f ms\n",
                round + 1, who, kept.perSecond(), fresh.perSecond(),
                (span.atEnd - span.atStart) / fresh.seconds, loadCores, paced.percentile(0.99));
        }
    }

    // Idle connections in turns too, each turn's on top of all before it,
    // so that every turn's memory is new to the server rather than what an
    // earlier turn freed and its allocator kept.
    std::function<void(int)> idleTurn = [&](int turn) {
        if (turn == 2 * rounds)
            return;
        const bool isOurs = turn % 2 == 0;
        const Contender& contender = contenders[turn % 2];
        const long before = proportionalKiB(contender.processes());
        load.holdIdle(contender.port, idleConnections, [&](int opened) {
            QThread::msleep(500);
            const long after = proportionalKiB(contender.processes());
            if (opened < idleConnections)
                std::fprintf(stderr, "  %s: %d of %d idle connections opened\n",
                             isOurs ? "ours" : "nginx", opened, idleConnections);
            (isOurs ? idle.ours : idle.theirs)
                .push_back(opened > 0 ? double(after - before) / double(opened) : 0);
            idleTurn(turn + 1);
        });
    };
    idleTurn(0);

    std::printf("server on cpus");
    for (const int cpu : cpus)
        std::printf(" %d", cpu);
    std::printf(", load on");
    for (const int cpu : loadCpus)
        std::printf(" %d", cpu);
    std::printf("; %d rounds of %.1f s, in turns; %d idle connections\n", rounds, seconds,
                idleConnections);
    std::printf("%-40s %-4s | %-29s | %-29s | %-29s |\n", "figure", "unit",
                "  ours: min median max", "  nginx: min median max",
                "  ours/nginx: min median max");
    for (const Figure* figure : {&requests, &requestCpu, &handshakes, &handshakeCpu, &p99, &idle})
        print(*figure);
    return 0;
}
