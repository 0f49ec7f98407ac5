// SPDX-License-Identifier: MIT

#include "server/connection_deadlines.h"
#include "server/test_time_scale.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clients = std::vector<std::unique_ptr<HttpsClient>>;

// The tests of the deadlines run on a server whose every deadline is this
// much shorter, so that they wait seconds, not minutes.
constexpr double timeScale = 0.25;
const server::ConnectionDeadlines deadlines = server::ConnectionDeadlines().scaledBy(timeScale);

// `count` clients, each connected with its TLS handshake done, from `from`.
Clients connectMany(const AccountServerFixture& server, int count,
                    const QHostAddress& from = QHostAddress())
{
    Clients clients;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<HttpsClient>(server.authority());
        if (!client->connectTo(server.port(), from))
            break;
        clients.push_back(std::move(client));
    }
    return clients;
}

QHostAddress loopback(int last)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

// A connection that never starts TLS, nor sends anything else.
std::unique_ptr<QTcpSocket> connectBare(const AccountServerFixture& server,
                                        const QHostAddress& from = QHostAddress())
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!from.isNull() && !socket->bind(from))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket->waitForConnected(30'000))
        return nullptr;
    return socket;
}

QByteArray signUp(const QString& email)
{
    return HttpsClient::signUpRequest(email, QStringLiteral("correct horse"));
}

// A client that seals each request as a TLS record of its own and sends them
// all in one write, so that they reach the server together: what the server
// reads ahead of the first request is the next one. Returns whatever came
// back until `answers` answers had or the server closed, at most 30 s.
QByteArray sendSealedTogether(const AccountServerFixture& server, const QList<QByteArray>& requests,
                              int answers)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    timeval patience{30, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    QByteArray received;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_file(context, QFile::encodeName(server.authority()).constData());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(context);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        SSL_set_fd(ssl, socket) == 1 && SSL_connect(ssl) == 1) {
        // From here on, what OpenSSL writes stays in memory until sent whole.
        BIO* sealed = BIO_new(BIO_s_mem());
        SSL_set0_wbio(ssl, sealed);
        for (const QByteArray& request : requests)
            SSL_write(ssl, request.constData(), int(request.size()));
        char* bytes = nullptr;
        const long length = BIO_get_mem_data(sealed, &bytes);
        if (::send(socket, bytes, std::size_t(length), 0) == length) {
            char chunk[4096];
            while (received.count("HTTP/1.1 ") < answers || !received.endsWith('}')) {
                const int got = SSL_read(ssl, chunk, int(sizeof chunk));
                if (got <= 0)
                    break;
                received.append(chunk, got);
            }
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(socket);
    return received;
}

} // namespace

// What many, slow and idle clients can and cannot do to the server.
class AccountServerConnectionsTest : public QObject
{
    Q_OBJECT

private slots:
    void requestsThatArriveTogetherAreAllAnswered();
    void healthWhileHashingSaturated();
    void idleConnectionsDoNotDelaySignIn();
    void slowAndIdleClientsAreClosed_data();
    void slowAndIdleClientsAreClosed();
    void silentConnectionsAreClosedBeforeTheHandshake();
    void testTimeScaleNeverLengthens_data();
    void testTimeScaleNeverLengthens();
    void connectionsOverTheCapAreClosed();
    void oneClientAtItsCapLeavesRoomForOthers();
};

// Hashing runs on its workers alone: with every slot and the queue full, the
// health check is still answered at once, and what finds no room is told to
// come back instead of waiting.
// A client may send its next request before the answer to the last: that
// request, already read off the socket with the one before, is answered at
// once, not after the socket has nothing more to tell.
void AccountServerConnectionsTest::requestsThatArriveTogetherAreAllAnswered()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    const QByteArray health = HttpsClient::request("GET", "/v1/health");
    const QByteArray received = sendSealedTogether(server, {health, health, health}, 3);
    QCOMPARE(received.count("HTTP/1.1 200 "), 3);
}

void AccountServerConnectionsTest::healthWhileHashingSaturated()
{
    AccountServerFixture server({QStringLiteral("--hash-workers"), QStringLiteral("1"),
                                 QStringLiteral("--queue-length"), QStringLiteral("2"),
                                 QStringLiteral("--password-hash-limits"),
                                 QStringLiteral("interactive")});
    QVERIFY(server.isRunning());
    Clients signUps = connectMany(server, 6);
    QCOMPARE(signUps.size(), std::size_t(6));
    HttpsClient health(server.authority());
    QVERIFY(health.connectTo(server.port()));

    for (std::size_t i = 0; i < signUps.size(); ++i)
        QVERIFY(signUps[i]->send(signUp(QStringLiteral("busy%1@example.org").arg(i))));
    const auto healthy = health.exchange(HttpsClient::request("GET", "/v1/health"));
    QVERIFY(healthy);
    QCOMPARE(healthy->status, 200);
    // Three interactive hashes, one after another, take far longer than the
    // health check: at least one sign-up is still being hashed.
    int unanswered = 0;
    for (const auto& client : signUps)
        unanswered += client->hasReply() ? 0 : 1;
    QVERIFY2(unanswered > 0, "every sign-up was answered before the health check");

    int made = 0;
    int busy = 0;
    for (const auto& client : signUps) {
        const auto reply = client->readReply();
        QVERIFY(reply);
        made += reply->status == 201 ? 1 : 0;
        busy += reply->status == 503 ? 1 : 0;
    }
    QCOMPARE(made + busy, 6);
    QVERIFY2(made >= 3, "a worker and a queue of two take three at once");
    QVERIFY(busy >= 1);
}

void AccountServerConnectionsTest::idleConnectionsDoNotDelaySignIn()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    // Of five client addresses, each within its own cap.
    Clients idle;
    for (int address = 2; address <= 6; ++address) {
        Clients ofOne = connectMany(server, 60, loopback(address));
        QCOMPARE(ofOne.size(), std::size_t(60));
        std::move(ofOne.begin(), ofOne.end(), std::back_inserter(idle));
    }

    HttpsClient client(server.authority());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.connectTo(server.port()));
    QCOMPARE(client.exchange(signUp(QStringLiteral("among.idle@example.org")), 10'000)->status,
             201);
    const auto signedIn =
        client.exchange(HttpsClient::signInRequest(QStringLiteral("among.idle@example.org"),
                                                   QStringLiteral("correct horse")),
                        10'000);
    QVERIFY(signedIn);
    QCOMPARE(signedIn->status, 200);
    // An order of magnitude, not a timing: cheap hashes take milliseconds.
    QVERIFY2(timer.elapsed() < 10'000, QByteArray::number(timer.elapsed()));
    for (const auto& connection : idle)
        QVERIFY(connection->isOpen());
}

void AccountServerConnectionsTest::slowAndIdleClientsAreClosed_data()
{
    // In up to six pieces, then one byte at a time, a tenth of the headers'
    // deadline apart.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("dripped");
    QTest::addColumn<int>("deadline"); // milliseconds the server gives after `first`

    const QByteArray headers = "POST /v1/sessions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/json\r\nContent-Length: 200\r\n\r\n";
    QTest::newRow("headers dripped")
        << QByteArray("G") << QByteArray(100, 'x') << int(deadlines.header.count());
    // Headers that take half of their time: the body has its own whole.
    QTest::newRow("body dripped") << headers << QByteArray(200, ' ') << int(deadlines.body.count());
    QTest::newRow("idle after an answer")
        << HttpsClient::request("GET", "/v1/health") << QByteArray() << int(deadlines.idle.count());
    QTest::newRow("silent after the handshake")
        << QByteArray() << QByteArray() << int(deadlines.idle.count());
}

// Each deadline closes the connection: not long before it falls (that would
// be a deadline of its own), and well within twice its time. An order of
// magnitude only, so a loaded machine does not fail it.
void AccountServerConnectionsTest::slowAndIdleClientsAreClosed()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, dripped);
    QFETCH(int, deadline);
    const int step = int(deadlines.header.count()) / 10;
    AccountServerFixture server({}, timeScale);
    QVERIFY(server.isRunning());
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));

    if (!first.isEmpty()) {
        const qsizetype piece = (first.size() + 5) / 6;
        for (qsizetype sent = 0; sent < first.size(); sent += piece) {
            if (sent > 0)
                QVERIFY(!client.waitUntilClosed(step));
            QVERIFY(client.send(first.mid(sent, piece)));
        }
    }
    QElapsedTimer timer;
    timer.start();
    bool closed = false;
    for (const char byte : std::as_const(dripped)) {
        if ((closed = client.waitUntilClosed(step)))
            break;
        client.send(QByteArray(1, byte));
    }
    if (!closed)
        closed = client.waitUntilClosed(2 * deadline);
    QVERIFY2(closed, "still open");
    QVERIFY2(timer.elapsed() > deadline * 7 / 10, QByteArray::number(timer.elapsed()));
    QVERIFY2(timer.elapsed() < 2 * deadline, QByteArray::number(timer.elapsed()));
}

// A client that connects and says nothing, not even the start of TLS, holds
// its place for a short while only, far less than a slow handshake may take.
void AccountServerConnectionsTest::silentConnectionsAreClosedBeforeTheHandshake()
{
    const qint64 deadline = deadlines.firstByte.count();
    AccountServerFixture server({}, timeScale);
    QVERIFY(server.isRunning());
    const auto silent = connectBare(server);
    QVERIFY(silent);
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(silent->waitForDisconnected(int(4 * deadline)), "still open");
    QVERIFY2(timer.elapsed() > deadline * 7 / 10, QByteArray::number(timer.elapsed()));
    // Before the handshake's own deadline.
    QVERIFY2(timer.elapsed() < deadlines.handshake.count(), QByteArray::number(timer.elapsed()));
}

void AccountServerConnectionsTest::testTimeScaleNeverLengthens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("factor");
    QTest::newRow("unset") << QString() << 1.0;
    QTest::newRow("a quarter") << QStringLiteral("0.25") << 0.25;
    QTest::newRow("one") << QStringLiteral("1") << 1.0;
    QTest::newRow("longer") << QStringLiteral("4") << 1.0;
    QTest::newRow("zero") << QStringLiteral("0") << 1.0;
    QTest::newRow("negative") << QStringLiteral("-0.5") << 1.0;
    QTest::newRow("not a number") << QStringLiteral("nan") << 1.0;
    QTest::newRow("infinite") << QStringLiteral("inf") << 1.0;
    QTest::newRow("a word") << QStringLiteral("fast") << 1.0;
}

// What a test may set shortens the deadlines, and nothing set by mistake in
// production can lengthen them or make them zero.
void AccountServerConnectionsTest::testTimeScaleNeverLengthens()
{
    QFETCH(QString, text);
    QFETCH(double, factor);
    QCOMPARE(server::testTimeScale(text), factor);
}

// The cap of all connections, filled from three addresses so that no one of
// them meets its own.
void AccountServerConnectionsTest::connectionsOverTheCapAreClosed()
{
    AccountServerFixture server({QStringLiteral("--max-connections"), QStringLiteral("3"),
                                 QStringLiteral("--max-connections-per-client"),
                                 QStringLiteral("2")});
    QVERIFY(server.isRunning());
    Clients open = connectMany(server, 2, loopback(1));
    QCOMPARE(open.size(), std::size_t(2));
    Clients other = connectMany(server, 1, loopback(2));
    QCOMPARE(other.size(), std::size_t(1));

    HttpsClient turnedAway(server.authority());
    QVERIFY(!turnedAway.connectTo(server.port(), loopback(3)));

    // A place that frees up is taken again.
    open.pop_back();
    QTest::qWait(500);
    HttpsClient later(server.authority());
    QVERIFY(later.connectTo(server.port(), loopback(3)));
    QCOMPARE(later.exchange(HttpsClient::request("GET", "/v1/health"))->status, 200);
}

// One address takes every connection it can, idle TLS ones and bare ones
// that never start TLS, as many as the whole cap: it gets its own cap's
// worth, the rest are closed before their handshake, and another address is
// served every time.
void AccountServerConnectionsTest::oneClientAtItsCapLeavesRoomForOthers()
{
    constexpr int all = 12;
    constexpr int perClient = 8;
    AccountServerFixture server({QStringLiteral("--max-connections"), QString::number(all),
                                 QStringLiteral("--max-connections-per-client"),
                                 QString::number(perClient)});
    QVERIFY(server.isRunning());
    const QHostAddress greedy = loopback(2);
    Clients idle = connectMany(server, perClient / 2, greedy);
    QCOMPARE(idle.size(), std::size_t(perClient / 2));
    // Bare ones last: they hold their places for a few seconds only.
    std::vector<std::unique_ptr<QTcpSocket>> bare;
    for (int i = 0; i < perClient / 2; ++i) {
        bare.push_back(connectBare(server, greedy));
        QVERIFY(bare.back());
    }
    // Kept, so that any taken would hold its place.
    Clients overTheCap;
    for (int i = perClient; i < all; ++i) {
        overTheCap.push_back(std::make_unique<HttpsClient>(server.authority()));
        QVERIFY2(!overTheCap.back()->connectTo(server.port(), greedy), "a connection over the cap");
    }

    for (int i = 0; i < 20; ++i) {
        HttpsClient other(server.authority());
        QVERIFY2(other.connectTo(server.port(), loopback(1)), QByteArray::number(i));
        const auto healthy = other.exchange(HttpsClient::request("GET", "/v1/health"));
        QVERIFY(healthy);
        QCOMPARE(healthy->status, 200);
    }

    // The places the client gives up are its own again, once the server has
    // seen them go.
    idle.clear();
    bare.clear();
    overTheCap.clear();
    Clients back;
    QElapsedTimer timer;
    timer.start();
    while (back.size() < std::size_t(perClient) && timer.elapsed() < 30'000) {
        auto client = std::make_unique<HttpsClient>(server.authority());
        if (client->connectTo(server.port(), greedy))
            back.push_back(std::move(client));
        else
            QTest::qWait(100);
    }
    QCOMPARE(back.size(), std::size_t(perClient));
}

QTEST_GUILESS_MAIN(AccountServerConnectionsTest)
#include "tst_account_server_connections.moc"
