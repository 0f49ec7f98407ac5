// SPDX-License-Identifier: MIT

// One client address floods the account server with connections while
// another asks for its health, the way a load balancer does:
//   bench_connection_flood [--seconds 20] [--tls]
// The server runs with its own connection caps. From 127.0.0.2, connections
// at full speed that never send a byte (with --tls: that finish their TLS
// handshake and then idle), each held until the server closes it, 4,000 at
// most. From 127.0.0.1, meanwhile, a health check on a connection of its own
// every 100 ms: how many are answered, and how long they take. Everything
// stops by itself after --seconds.
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t mostHeld = 4000;

void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A TCP connection from 127.0.0.2 that sends nothing; -1 when none was made.
int connectBare(quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

struct Flood
{
    std::atomic<bool> stop{false};
    std::atomic<long> made{0};
    std::atomic<long> failed{0};
};

// Lets go of the connections that the server has closed.
void dropClosed(std::vector<pollfd>& held, int milliseconds)
{
    if (poll(held.data(), nfds_t(held.size()), milliseconds) <= 0)
        return;
    std::vector<pollfd> open;
    open.reserve(held.size());
    for (const pollfd& socket : held) {
        if (socket.revents != 0)
            close(socket.fd);
        else
            open.push_back(socket);
    }
    held.swap(open);
}

// As many held as the server lets be, up to mostHeld, and a new one made
// the moment the server closes one.
void floodBare(quint16 port, Flood& flood)
{
    std::vector<pollfd> held;
    while (!flood.stop) {
        if (held.size() >= mostHeld) {
            dropClosed(held, 10);
            continue;
        }
        const int socket = connectBare(port);
        if (socket < 0) {
            ++flood.failed;
            continue;
        }
        ++flood.made;
        held.push_back({socket, POLLIN | POLLRDHUP, 0});
        if (flood.made % 64 == 0)
            dropClosed(held, 0);
    }
    for (const pollfd& socket : held)
        close(socket.fd);
}

// Held to the end: an idle TLS connection outlasts the run.
void floodTls(const AccountServerFixture& server, Flood& flood)
{
    std::vector<std::unique_ptr<HttpsClient>> held;
    const QHostAddress from(QStringLiteral("127.0.0.2"));
    while (!flood.stop && held.size() < mostHeld) {
        auto client = std::make_unique<HttpsClient>(server.authority());
        if (!client->connectTo(server.port(), from)) {
            ++flood.failed;
            continue;
        }
        ++flood.made;
        held.push_back(std::move(client));
    }
    while (!flood.stop)
        QThread::msleep(10);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, std::size_t(fraction * double(values.size()))));
}

struct Checks
{
    int asked = 0;
    int answered = 0;
    std::vector<double> milliseconds;

    void print(const char* when) const
    {
        std::printf("health checks from 127.0.0.1 %s: %d of %d answered 200; p50 %.2f ms, "
                    "p99 %.2f ms, slowest %.2f ms\n",
                    when, answered, asked, percentile(milliseconds, 0.5),
                    percentile(milliseconds, 0.99), percentile(milliseconds, 1.0));
    }
};

// One every 100 ms for `seconds`, each on a connection of its own.
Checks checkHealth(const AccountServerFixture& server, double seconds)
{
    Checks checks;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < qint64(seconds * 1000)) {
        ++checks.asked;
        QElapsedTimer check;
        check.start();
        HttpsClient health(server.authority());
        if (health.connectTo(server.port(), QHostAddress(QStringLiteral("127.0.0.1")))) {
            const auto reply = health.exchange(HttpsClient::request("GET", "/v1/health"), 10'000);
            if (reply && reply->status == 200) {
                ++checks.answered;
                checks.milliseconds.push_back(double(check.nsecsElapsed()) / 1e6);
            }
        }
        QThread::msleep(100);
    }
    return checks;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    double seconds = 20;
    bool tls = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments.at(++i).toDouble();
        else if (arguments.at(i) == QLatin1String("--tls"))
            tls = true;
    }
    raiseFileLimit();
    AccountServerFixture server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "the account server did not start\n");
        return 1;
    }

    const Checks quiet = checkHealth(server, 5);
    Flood flood;
    std::thread flooder([&] { tls ? floodTls(server, flood) : floodBare(server.port(), flood); });
    // Let the flood take what it can first.
    QThread::msleep(1000);
    const Checks flooded = checkHealth(server, seconds);
    flood.stop = true;
    flooder.join();
    const double floodSeconds = seconds + 1.0;

    std::printf("flood from 127.0.0.2 (%s): %ld connections made in %.0f s (%.0f a second), "
                "%ld failed\n",
                tls ? "TLS, then idle" : "bare TCP, nothing sent", flood.made.load(), floodSeconds,
                double(flood.made.load()) / floodSeconds, flood.failed.load());
    quiet.print("before the flood");
    flooded.print("during the flood");
    return flooded.answered == flooded.asked ? 0 : 2;
}
