// SPDX-License-Identifier: MIT

#include "server/client_address.h"
#include "server/memory_guessing_throttle.h"

#include <QTest>

#include <optional>

using namespace server;
using namespace std::chrono_literals;

namespace {

class FakeClock final : public ThrottleClock
{
public:
    std::chrono::steady_clock::time_point now() const override { return m_now; }
    void advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
};

using Throttle = MemoryGuessingThrottle;
using Wait = std::optional<std::chrono::seconds>;

const QByteArray account = "ada@example.org";
const QByteArray client = "4:c0000201";

// One judged try: begun (it must be let through), then finished.
void tryOnce(Throttle& throttle, const QByteArray& key, const QByteArray& from,
             GuessingThrottle::Outcome outcome)
{
    const Wait wait = throttle.begin(key, from);
    QVERIFY2(!wait, "a try that should be let through was refused");
    throttle.finish(key, from, outcome);
}

// `count` failures, each after the wait the one before asked for.
void failTimes(Throttle& throttle, FakeClock& clock, int count, const QByteArray& key = account,
               const QByteArray& from = client)
{
    for (int i = 0; i < count; ++i) {
        if (const Wait wait = throttle.begin(key, from)) {
            clock.advance(*wait);
            QVERIFY(!throttle.begin(key, from));
        }
        throttle.finish(key, from, GuessingThrottle::Outcome::Failed);
    }
}

} // namespace

class GuessingThrottleTest : public QObject
{
    Q_OBJECT

private slots:
    void accountWaitsAfterFailures_data();
    void accountWaitsAfterFailures();
    void waitIsWholeSecondsAndEnds();
    void whatStartsAnAccountAfresh_data();
    void whatStartsAnAccountAfresh();
    void oldFailuresForgottenBehindNewerOnes();
    void triesUnderWayCountAsFailures();
    void undecidedTriesCountForNothing();
    void addressBucketEmptiesAndRefills();
    void successesLeaveTheBucketFull();
    void oneWaitSlowsNoOneElse();
    void addressKeys_data();
    void addressKeys();
    void tablesAreBounded();
    void guesserFiguresPerAccount();
};

void GuessingThrottleTest::accountWaitsAfterFailures_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("wait"); // seconds; 0: let through

    QTest::newRow("none") << 0 << 0;
    QTest::newRow("4: still free") << 4 << 0;
    QTest::newRow("5: the first wait") << 5 << 1;
    QTest::newRow("6: doubled") << 6 << 2;
    QTest::newRow("7") << 7 << 4;
    QTest::newRow("14") << 14 << 512;
    QTest::newRow("15: capped") << 15 << 900;
    QTest::newRow("40: still capped") << 40 << 900;
}

void GuessingThrottleTest::accountWaitsAfterFailures()
{
    QFETCH(int, failures);
    QFETCH(int, wait);
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, failures);

    const Wait answer = throttle.begin(account, client);
    if (wait == 0)
        QVERIFY(!answer);
    else
        QCOMPARE(answer, Wait(std::chrono::seconds(wait)));
}

void GuessingThrottleTest::waitIsWholeSecondsAndEnds()
{
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 7); // waits 4 s

    clock.advance(2500ms);
    QCOMPARE(throttle.begin(account, client), Wait(2s)); // 1.5 s left, rounded up
    clock.advance(1499ms);
    QCOMPARE(throttle.begin(account, client), Wait(1s));
    clock.advance(1ms);
    QVERIFY(!throttle.begin(account, client));
}

void GuessingThrottleTest::whatStartsAnAccountAfresh_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::addColumn<int>("hoursLater");
    QTest::addColumn<bool>("afresh");

    QTest::newRow("a success") << true << 0 << true;
    QTest::newRow("a day without a failure") << false << 24 << true;
    QTest::newRow("less than a day") << false << 23 << false;
}

void GuessingThrottleTest::whatStartsAnAccountAfresh()
{
    QFETCH(bool, succeed);
    QFETCH(int, hoursLater);
    QFETCH(bool, afresh);
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 9); // waits 16 s
    clock.advance(std::chrono::hours(hoursLater) + 16s);
    if (succeed)
        tryOnce(throttle, account, client, GuessingThrottle::Outcome::Succeeded);

    // Afresh: five free failures again; else the sixth since the start waits.
    tryOnce(throttle, account, client, GuessingThrottle::Outcome::Failed);
    QCOMPARE(!throttle.begin(account, client).has_value(), afresh);
}

// The oldest keys are dropped as they go stale, but an account that a try
// has touched since its last failure lies behind newer ones: its failures
// still go after a day.
void GuessingThrottleTest::oldFailuresForgottenBehindNewerOnes()
{
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 9); // waits 16 s
    clock.advance(23h);
    tryOnce(throttle, "newer", client, GuessingThrottle::Outcome::Failed);
    tryOnce(throttle, account, client, GuessingThrottle::Outcome::Undecided);
    clock.advance(1h);
    tryOnce(throttle, account, client, GuessingThrottle::Outcome::Failed);
    QVERIFY(!throttle.begin(account, client));
}

void GuessingThrottleTest::triesUnderWayCountAsFailures()
{
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 3);
    // Sent at once, before any is judged: only as many as are still free.
    QVERIFY(!throttle.begin(account, client));
    QVERIFY(!throttle.begin(account, client));
    QVERIFY(throttle.begin(account, client).has_value());
    throttle.finish(account, client, GuessingThrottle::Outcome::Failed);
    throttle.finish(account, client, GuessingThrottle::Outcome::Failed);
    QCOMPARE(throttle.begin(account, client), Wait(1s));
}

void GuessingThrottleTest::undecidedTriesCountForNothing()
{
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 4);
    for (int i = 0; i < 10; ++i)
        tryOnce(throttle, account, client, GuessingThrottle::Outcome::Undecided);
    tryOnce(throttle, account, client, GuessingThrottle::Outcome::Failed);
    QCOMPARE(throttle.begin(account, client), Wait(1s));
}

void GuessingThrottleTest::addressBucketEmptiesAndRefills()
{
    FakeClock clock;
    Throttle throttle(clock);
    // Every failure on an account of its own, so no account waits.
    for (int i = 0; i < Throttle::addressTries; ++i)
        tryOnce(throttle, "guess" + QByteArray::number(i), client,
                GuessingThrottle::Outcome::Failed);
    QCOMPARE(throttle.begin("one more", client), Wait(36s));
    clock.advance(35s);
    QCOMPARE(throttle.begin("one more", client), Wait(1s));
    clock.advance(1s);
    tryOnce(throttle, "one more", client, GuessingThrottle::Outcome::Failed);
    QCOMPARE(throttle.begin("and another", client), Wait(36s));
    // An hour later it is full again.
    clock.advance(1h);
    for (int i = 0; i < Throttle::addressTries; ++i)
        tryOnce(throttle, "later" + QByteArray::number(i), client,
                GuessingThrottle::Outcome::Failed);
    QVERIFY(throttle.begin("past the bucket", client).has_value());
}

void GuessingThrottleTest::successesLeaveTheBucketFull()
{
    FakeClock clock;
    Throttle throttle(clock);
    // A school's players behind one address sign in all day.
    for (int i = 0; i < 10 * Throttle::addressTries; ++i) {
        tryOnce(throttle, "player" + QByteArray::number(i), client,
                GuessingThrottle::Outcome::Succeeded);
    }
    QVERIFY(!throttle.begin("one more player", client));
}

void GuessingThrottleTest::oneWaitSlowsNoOneElse()
{
    FakeClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 10);
    QVERIFY(throttle.begin(account, client).has_value());
    // Another account from the same address, and the account's own address
    // from another client, are let through.
    QVERIFY(!throttle.begin("grace@example.org", client));

    for (int i = 0; i < Throttle::addressTries; ++i)
        tryOnce(throttle, "guess" + QByteArray::number(i), "4:c0000202",
                GuessingThrottle::Outcome::Failed);
    QVERIFY(throttle.begin("fresh@example.org", "4:c0000202").has_value());
    QVERIFY(!throttle.begin("fresh@example.org", "4:c0000203"));
}

void GuessingThrottleTest::addressKeys_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("sameKey");

    QTest::newRow("IPv4: each address its own")
        << QByteArray("192.0.2.1") << QByteArray("192.0.2.2") << false;
    QTest::newRow("IPv6: one /64")
        << QByteArray("2001:db8:0:7::1") << QByteArray("2001:db8:0:7:ffff:ffff:ffff:ffff") << true;
    QTest::newRow("IPv6: the next /64")
        << QByteArray("2001:db8:0:7::1") << QByteArray("2001:db8:0:8::1") << false;
    QTest::newRow("IPv4 mapped into IPv6: the IPv4 address")
        << QByteArray("::ffff:192.0.2.1") << QByteArray("192.0.2.1") << true;
    QTest::newRow("IPv4 and an IPv6 /64 of the same bytes")
        << QByteArray("192.0.2.1") << QByteArray("c000:201::") << false;
}

void GuessingThrottleTest::addressKeys()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, sameKey);
    QCOMPARE(ClientAddress::throttleKey(first) == ClientAddress::throttleKey(second), sameKey);
}

void GuessingThrottleTest::tablesAreBounded()
{
    FakeClock clock;
    Throttle throttle(clock, 10);
    failTimes(throttle, clock, 6, "oldest", "4:01010101");
    for (int i = 0; i < 50; ++i) {
        tryOnce(throttle, "account" + QByteArray::number(i), "4:0202" + QByteArray::number(i),
                GuessingThrottle::Outcome::Failed);
    }
    QCOMPARE(throttle.accountsKept(), std::size_t(10));
    QCOMPARE(throttle.addressesKept(), std::size_t(10));
    // The newest are kept: the last account is one failure on.
    failTimes(throttle, clock, 4, "account49", "4:03030303");
    QCOMPARE(throttle.begin("account49", "4:03030303"), Wait(1s));
}

// What a guesser gets out of one account: 17 tries in the first hour, 4 an
// hour after, whatever the password.
void GuessingThrottleTest::guesserFiguresPerAccount()
{
    FakeClock clock;
    Throttle throttle(clock);
    const auto start = clock.now();
    int tries = 0;
    int triesInSecondHour = 0;
    while (clock.now() - start < 2h) {
        if (const Wait wait = throttle.begin(account, "4:" + QByteArray::number(tries))) {
            clock.advance(*wait);
            continue;
        }
        throttle.finish(account, "4:" + QByteArray::number(tries),
                        GuessingThrottle::Outcome::Failed);
        ++tries;
        if (clock.now() - start >= 1h)
            ++triesInSecondHour;
    }
    QCOMPARE(tries - triesInSecondHour, 17);
    QCOMPARE(triesInSecondHour, 4);
}

QTEST_GUILESS_MAIN(GuessingThrottleTest)
#include "tst_account_server_throttle.moc"
