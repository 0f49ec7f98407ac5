// SPDX-License-Identifier: MIT

#include "server/request_log.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

using server::RequestLog;
using namespace std::chrono_literals;

namespace {

const QByteArray health = HttpsClient::request("GET", "/v1/health");

// A request log whose lines a test reads, at times the test gives.
struct CollectedLog
{
    QList<QByteArray> lines;
    RequestLog log{[this](const QByteArray& line) {
        lines.append(line);
    }};
    const RequestLog::Clock::time_point start = RequestLog::Clock::now();

    void request(const QByteArray& client, std::chrono::milliseconds at, int status = 200)
    {
        log.write(
            client, status,
            [&] { return RequestLog::line("GET", "/v1/health", status, 0ms, client); }, start + at);
    }
    qsizetype linesFrom(const QByteArray& client) const
    {
        return std::count_if(lines.cbegin(), lines.cend(), [&client](const QByteArray& line) {
            return line.endsWith(" ms " + client);
        });
    }
};

// What a real server's log says of one client: its request lines, and what
// its summaries counted.
struct ClientLines
{
    qsizetype lines = 0;
    qint64 counted = 0;
    int summaries = 0;
};

ClientLines linesOf(const QByteArray& log, const QByteArray& client)
{
    ClientLines found;
    const QRegularExpression summary(
        QStringLiteral("^and ([0-9,]+) more requests from %1 in the last ([0-9]+) s: "
                       "([0-9,]+) answered 200$")
            .arg(QRegularExpression::escape(QString::fromLatin1(client))));
    for (const QByteArray& line : log.split('\n')) {
        if (line.endsWith(" ms " + client)) {
            ++found.lines;
            continue;
        }
        const auto match = summary.match(QString::fromLatin1(line));
        if (match.hasMatch()) {
            ++found.summaries;
            found.counted += match.captured(1).remove(QLatin1Char(',')).toLongLong();
        }
    }
    return found;
}

// `count` health requests from `from`, all sent before any answer is read,
// over one kept-alive connection.
bool flood(const AccountServerFixture& server, const QHostAddress& from, int count)
{
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port(), from) || !client.send(health.repeated(count)))
        return false;
    for (int i = 0; i < count; ++i) {
        const auto reply = client.readReply();
        if (!reply || reply->status != 200)
            return false;
    }
    return true;
}

} // namespace

// How much one client may write into the log: a window's first lines, then
// a summary of the rest.
class AccountServerLogTest : public QObject
{
    Q_OBJECT

private slots:
    void floodIsSummarisedWhenItsWindowEnds();
    void otherClientsAreStillLogged_data();
    void otherClientsAreStillLogged();
    void summaryAtExitSaysHowLongItsWindowWas();
    void fullTableEndsTheOldestWindowEarly();
    void realServer_floodIsSummarised_alsoAtExit();
    void realServer_summaryComesWithoutAnotherRequest();
};

// 4,231 requests in 5 s: the first 20 as lines, the rest in one line at the
// end of the window, by status; then a new window starts with lines again.
void AccountServerLogTest::floodIsSummarisedWhenItsWindowEnds()
{
    CollectedLog log;
    for (int i = 0; i < 4220; ++i)
        log.request("127.0.0.1", std::chrono::milliseconds(i));
    for (int i = 0; i < 11; ++i)
        log.request("127.0.0.1", 5s, 503);
    QCOMPARE(log.lines.size(), qsizetype(RequestLog::linesPerWindow));
    QCOMPARE(log.linesFrom("127.0.0.1"), qsizetype(RequestLog::linesPerWindow));

    log.log.endWindows(log.start + 9999ms);
    QCOMPARE(log.lines.size(), qsizetype(RequestLog::linesPerWindow));
    log.log.endWindows(log.start + 10s);
    QCOMPARE(log.lines.size(), qsizetype(RequestLog::linesPerWindow + 1));
    QCOMPARE(log.lines.last(), QByteArray("and 4,211 more requests from 127.0.0.1 in the last "
                                          "10 s: 4,200 answered 200, 11 answered 503"));

    log.request("127.0.0.1", 10s);
    QCOMPARE(log.lines.last(), QByteArray("GET /v1/health 200 0 ms 127.0.0.1"));
    log.log.endAll(log.start + 11s);
    QCOMPARE(log.lines.size(), qsizetype(RequestLog::linesPerWindow + 2));
}

void AccountServerLogTest::otherClientsAreStillLogged_data()
{
    QTest::addColumn<QByteArray>("flooder");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("network"); // as the summary names the flooder
    QTest::addColumn<bool>("otherLogged");

    QTest::newRow("another IPv4 address")
        << QByteArray("127.0.0.1") << QByteArray("127.0.0.2") << QByteArray("127.0.0.1") << true;
    QTest::newRow("another IPv6 /64")
        << QByteArray("2001:db8:1:2::1") << QByteArray("2001:db8:1:3::1")
        << QByteArray("2001:db8:1:2::/64") << true;
    // One subscriber's network: hopping within it gains no lines.
    QTest::newRow("the same IPv6 /64")
        << QByteArray("2001:db8:1:2::1") << QByteArray("2001:db8:1:2:ffff:ffff:ffff:ffff")
        << QByteArray("2001:db8:1:2::/64") << false;
    QTest::newRow("the IPv4 address mapped into IPv6")
        << QByteArray("127.0.0.1") << QByteArray("::ffff:127.0.0.1") << QByteArray("127.0.0.1")
        << false;
}

void AccountServerLogTest::otherClientsAreStillLogged()
{
    QFETCH(QByteArray, flooder);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, network);
    QFETCH(bool, otherLogged);

    CollectedLog log;
    for (int i = 0; i < 100; ++i)
        log.request(flooder, 1s);
    log.request(other, 2s);
    QCOMPARE(log.linesFrom(other), qsizetype(otherLogged ? 1 : 0));
    log.log.endWindows(log.start + 12s);
    QCOMPARE(log.lines.last(), "and " + QByteArray::number(otherLogged ? 80 : 81) +
                                   " more requests from " + network + " in the last 10 s: " +
                                   QByteArray::number(otherLogged ? 80 : 81) + " answered 200");
}

// Stopped short, a window says how long it was, rounded up.
void AccountServerLogTest::summaryAtExitSaysHowLongItsWindowWas()
{
    CollectedLog log;
    for (int i = 0; i < 25; ++i)
        log.request("127.0.0.1", 1s);
    log.log.endWindows(log.start + 4200ms);
    QCOMPARE(log.lines.size(), qsizetype(RequestLog::linesPerWindow));
    log.log.endAll(log.start + 4200ms);
    QCOMPARE(log.lines.last(),
             QByteArray("and 5 more requests from 127.0.0.1 in the last 4 s: 5 answered 200"));
}

// Memory stays bounded however many clients there are: a client past the
// table's size ends the oldest window at once, with its summary, never
// without.
void AccountServerLogTest::fullTableEndsTheOldestWindowEarly()
{
    CollectedLog log;
    for (int i = 0; i < RequestLog::linesPerWindow + 3; ++i)
        log.request("10.0.0.0", 0ms);
    for (std::size_t client = 1; client < RequestLog::mostClients; ++client) {
        log.request("10.0." + QByteArray::number(quint64(client) / 256) + '.' +
                        QByteArray::number(quint64(client) % 256),
                    1s);
    }
    const qsizetype before = log.lines.size();
    log.request("10.99.0.0", 2s);
    QCOMPARE(log.lines.size(), before + 2);
    QCOMPARE(log.lines.at(before),
             QByteArray("and 3 more requests from 10.0.0.0 in the last 2 s: 3 answered 200"));
    QCOMPARE(log.lines.last(), QByteArray("GET /v1/health 200 0 ms 10.99.0.0"));
}

// 500 requests over one connection: a window's worth of lines at most and
// summaries that count the rest exactly, the last written as the server
// stops on SIGTERM; another client's requests are all there.
void AccountServerLogTest::realServer_floodIsSummarised_alsoAtExit()
{
    AccountServerFixture server;
    QVERIFY(server.isRunning());
    const int flooded = 500;
    QVERIFY(flood(server, QHostAddress(QStringLiteral("127.0.0.1")), flooded));
    QVERIFY(flood(server, QHostAddress(QStringLiteral("127.0.0.2")), 3));
    QCOMPARE(server.stop(), 0);

    const QByteArray log = server.log();
    const ClientLines flooder = linesOf(log, "127.0.0.1");
    QVERIFY2(flooder.summaries >= 1, log);
    QCOMPARE(flooder.lines + flooder.counted, qint64(flooded));
    QVERIFY2(flooder.lines <= RequestLog::linesPerWindow * (flooder.summaries + 1), log);
    const ClientLines other = linesOf(log, "127.0.0.2");
    QCOMPARE(other.lines, qsizetype(3));
    QCOMPARE(other.summaries, 0);
    QVERIFY(log.endsWith("stopped\n"));
}

// A flood that stops is summarised once its window has ended, with no other
// request to set it off.
void AccountServerLogTest::realServer_summaryComesWithoutAnotherRequest()
{
    // A window a quarter of the usual, so that the test waits it out sooner.
    AccountServerFixture server({}, 0.25);
    QVERIFY(server.isRunning());
    QVERIFY(flood(server, QHostAddress(QStringLiteral("127.0.0.3")), 100));
    QElapsedTimer waited;
    waited.start();
    while (linesOf(server.log(), "127.0.0.3").summaries == 0 && waited.elapsed() < 60'000)
        QTest::qWait(200);
    const ClientLines flooder = linesOf(server.log(), "127.0.0.3");
    QCOMPARE(flooder.lines + flooder.counted, qint64(100));
    QVERIFY(flooder.summaries >= 1);
    QVERIFY(server.isRunning());
}

QTEST_GUILESS_MAIN(AccountServerLogTest)
#include "tst_account_server_log.moc"
