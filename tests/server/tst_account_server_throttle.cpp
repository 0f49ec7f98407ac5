// SPDX-License-Identifier: MIT

#include "server/client_address.h"
#include "server/guessing_rules.h"
#include "server/memory_guessing_throttle.h"
#include "tests/support/manual_clock.h"

#include <QTest>

using namespace server;
using namespace std::chrono_literals;

namespace {

using Throttle = MemoryGuessingThrottle;
using Outcome = GuessingThrottle::Outcome;
using Decision = GuessingThrottle::Decision;
using Limit = GuessingThrottle::Limit;

const QByteArray account = "ada@example.org";
const QByteArray client = "4:c0000201";
const QByteArray stranger = "4:c0000202";

// The wait a decision asks for, zero when it lets the try through.
std::chrono::seconds waitOf(const Decision& decision)
{
    return decision.kind == Decision::Kind::Go ? 0s : decision.wait;
}

bool letsThrough(const Decision& decision)
{
    return decision.kind == Decision::Kind::Go;
}

QByteArray address(int i)
{
    return "4:0a" + QByteArray::number(i, 16).rightJustified(6, '0');
}

// One judged try: begun (it must be let through), then finished.
void tryOnce(Throttle& throttle, const QByteArray& key, const QByteArray& from, Outcome outcome)
{
    QVERIFY2(letsThrough(throttle.beginSignIn(key, from)),
             "a try that should be let through was refused");
    throttle.finishSignIn(key, from, outcome);
}

// `count` failures, each after the wait the one before asked for.
void failTimes(Throttle& throttle, ManualClock& clock, int count, const QByteArray& key = account,
               const QByteArray& from = client)
{
    for (int i = 0; i < count; ++i) {
        if (const Decision decision = throttle.beginSignIn(key, from); !letsThrough(decision)) {
            clock.advance(decision.wait);
            QVERIFY(letsThrough(throttle.beginSignIn(key, from)));
        }
        throttle.finishSignIn(key, from, Outcome::Failed);
    }
}

// What a guesser gets out of one account in its first hour and in the hour
// after: every try as soon as the throttle lets it, over `addresses`, always
// failing.
struct GuessesPerHour
{
    int first = 0;
    int second = 0;
};

GuessesPerHour guessOneAccount(const GuessingLimits& limits, int addresses)
{
    ManualClock clock;
    Throttle throttle(clock, limits);
    const auto start = clock.now();
    GuessesPerHour guesses;
    while (clock.now() - start < 2h) {
        std::chrono::seconds shortest = 3600s;
        for (int i = 0; i < addresses; ++i) {
            const Decision decision = throttle.beginSignIn(account, address(i));
            if (!letsThrough(decision)) {
                shortest = std::min(shortest, decision.wait);
                continue;
            }
            throttle.finishSignIn(account, address(i), Outcome::Failed);
            ++(clock.now() - start < 1h ? guesses.first : guesses.second);
            shortest = 0s;
        }
        clock.advance(shortest);
    }
    return guesses;
}

} // namespace

class GuessingThrottleTest : public QObject
{
    Q_OBJECT

private slots:
    void pairWaitsAfterFailures_data();
    void pairWaitsAfterFailures();
    void waitIsWholeSecondsAndEnds();
    void whatStartsAPairAfresh_data();
    void whatStartsAPairAfresh();
    void oldFailuresForgottenBehindNewerOnes();
    void triesUnderWayCountAsFailures();
    void undecidedTriesCountForNothing();
    void strangersFailuresSlowNoOwner();
    void accountCeiling_data();
    void accountCeiling();
    void triesUnderWayCountAgainstTheCeiling();
    void addressBucketEmptiesAndRefills();
    void successesLeaveTheBucketsFull();
    void signUpsPerAddress_data();
    void signUpsPerAddress();
    void rulesOnTheDatabasesClock();
    void addressKeys_data();
    void addressKeys();
    void tablesAreBounded();
    void guessesPerAccountAndHour_data();
    void guessesPerAccountAndHour();
};

void GuessingThrottleTest::pairWaitsAfterFailures_data()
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

void GuessingThrottleTest::pairWaitsAfterFailures()
{
    QFETCH(int, failures);
    QFETCH(int, wait);
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, failures);

    const Decision answer = throttle.beginSignIn(account, client);
    QCOMPARE(waitOf(answer), std::chrono::seconds(wait));
    if (wait > 0)
        QCOMPARE(answer.limit, Limit::Pair);
}

void GuessingThrottleTest::waitIsWholeSecondsAndEnds()
{
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 7); // waits 4 s

    clock.advance(2500ms);
    QCOMPARE(waitOf(throttle.beginSignIn(account, client)), 2s); // 1.5 s left, rounded up
    clock.advance(1499ms);
    QCOMPARE(waitOf(throttle.beginSignIn(account, client)), 1s);
    clock.advance(1ms);
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
}

void GuessingThrottleTest::whatStartsAPairAfresh_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::addColumn<int>("hoursLater");
    QTest::addColumn<bool>("afresh");

    QTest::newRow("a success") << true << 0 << true;
    QTest::newRow("a day without a failure") << false << 24 << true;
    QTest::newRow("less than a day") << false << 23 << false;
}

void GuessingThrottleTest::whatStartsAPairAfresh()
{
    QFETCH(bool, succeed);
    QFETCH(int, hoursLater);
    QFETCH(bool, afresh);
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 9); // waits 16 s
    clock.advance(std::chrono::hours(hoursLater) + 16s);
    if (succeed)
        tryOnce(throttle, account, client, Outcome::Succeeded);

    // Afresh: five free failures again; else the sixth since the start waits.
    tryOnce(throttle, account, client, Outcome::Failed);
    QCOMPARE(letsThrough(throttle.beginSignIn(account, client)), afresh);
}

// The oldest keys are dropped as they go stale, but a pair that a try has
// touched since its last failure lies behind newer ones: its failures still
// go after a day.
void GuessingThrottleTest::oldFailuresForgottenBehindNewerOnes()
{
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 9); // waits 16 s
    clock.advance(23h);
    tryOnce(throttle, "newer", client, Outcome::Failed);
    tryOnce(throttle, account, client, Outcome::Undecided);
    clock.advance(1h);
    tryOnce(throttle, account, client, Outcome::Failed);
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
}

void GuessingThrottleTest::triesUnderWayCountAsFailures()
{
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 3);
    // Sent at once, before any is judged: only as many as are still free.
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
    QVERIFY(!letsThrough(throttle.beginSignIn(account, client)));
    throttle.finishSignIn(account, client, Outcome::Failed);
    throttle.finishSignIn(account, client, Outcome::Failed);
    QCOMPARE(waitOf(throttle.beginSignIn(account, client)), 1s);
}

void GuessingThrottleTest::undecidedTriesCountForNothing()
{
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 4);
    for (int i = 0; i < 200; ++i)
        tryOnce(throttle, account, client, Outcome::Undecided);
    tryOnce(throttle, account, client, Outcome::Failed);
    QCOMPARE(waitOf(throttle.beginSignIn(account, client)), 1s);
}

// A stranger who knows the owner's address makes the account wait for the
// stranger's own address only; the owner, from another, signs in at once,
// and the stranger's wait goes on.
void GuessingThrottleTest::strangersFailuresSlowNoOwner()
{
    ManualClock clock;
    Throttle throttle(clock);
    failTimes(throttle, clock, 15, account, stranger); // the longest wait
    QCOMPARE(waitOf(throttle.beginSignIn(account, stranger)), 900s);

    tryOnce(throttle, account, client, Outcome::Succeeded);
    QCOMPARE(waitOf(throttle.beginSignIn(account, stranger)), 900s);
    // Nor does the owner's own mistype pile onto the stranger's failures.
    tryOnce(throttle, account, client, Outcome::Failed);
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
}

void GuessingThrottleTest::accountCeiling_data()
{
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("failures"); // each from a fresh address
    QTest::addColumn<int>("owner");    // how the owner's try ends: -1 none
    QTest::addColumn<int>("wait");     // of the next try from yet another address

    // A quarter of the ceiling at once, then the rest across the hour.
    QTest::newRow("below a quarter") << 100 << 24 << -1 << 0;
    QTest::newRow("at a quarter: the next waits an interval") << 100 << 25 << -1 << 48;
    QTest::newRow("a smaller ceiling, a longer interval") << 10 << 2 << -1 << 450;
    QTest::newRow("a ceiling of one") << 1 << 1 << -1 << 3600;
    // The owner's success keeps what the others failed, and costs nothing.
    QTest::newRow("a success gives its share back") << 100 << 24 << int(Outcome::Succeeded) << 0;
    QTest::newRow("the owner's failure counts too") << 100 << 24 << int(Outcome::Failed) << 48;
    QTest::newRow("an undecided try gives its share back")
        << 100 << 24 << int(Outcome::Undecided) << 0;
}

// Many addresses, one failure each, so no pair ever waits: the account's
// ceiling is what stops them.
void GuessingThrottleTest::accountCeiling()
{
    QFETCH(int, ceiling);
    QFETCH(int, failures);
    QFETCH(int, owner);
    QFETCH(int, wait);
    ManualClock clock;
    GuessingLimits limits;
    limits.accountTries = ceiling;
    Throttle throttle(clock, limits);
    for (int i = 0; i < failures; ++i)
        tryOnce(throttle, account, address(i), Outcome::Failed);
    if (owner >= 0)
        tryOnce(throttle, account, client, Outcome(owner));

    const Decision next = throttle.beginSignIn(account, address(failures + 1));
    QCOMPARE(waitOf(next), std::chrono::seconds(wait));
    if (wait > 0) {
        QCOMPARE(next.limit, Limit::Account);
        // The owner waits alike, and other accounts not at all.
        QCOMPARE(waitOf(throttle.beginSignIn(account, client)), std::chrono::seconds(wait));
        QVERIFY(letsThrough(throttle.beginSignIn("grace@example.org", address(failures + 1))));
        // It fills again at its pace.
        clock.advance(std::chrono::seconds(wait));
        QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
    }
}

// Sent at once from as many addresses as the ceiling lets through at once
// (a quarter of 40), before any is judged: the next, from yet another
// address, already waits.
void GuessingThrottleTest::triesUnderWayCountAgainstTheCeiling()
{
    ManualClock clock;
    GuessingLimits limits;
    limits.accountTries = 40;
    Throttle throttle(clock, limits);
    for (int i = 0; i < 10; ++i)
        QVERIFY(letsThrough(throttle.beginSignIn(account, address(i))));
    const Decision next = throttle.beginSignIn(account, address(10));
    QCOMPARE(waitOf(next), 120s);
    QCOMPARE(next.limit, Limit::Account);
}

void GuessingThrottleTest::addressBucketEmptiesAndRefills()
{
    ManualClock clock;
    Throttle throttle(clock);
    // Every failure on an account of its own, so no account waits.
    for (int i = 0; i < 100; ++i)
        tryOnce(throttle, "guess" + QByteArray::number(i), client, Outcome::Failed);
    const Decision refused = throttle.beginSignIn("one more", client);
    QCOMPARE(waitOf(refused), 36s);
    QCOMPARE(refused.limit, Limit::Address);
    clock.advance(35s);
    QCOMPARE(waitOf(throttle.beginSignIn("one more", client)), 1s);
    clock.advance(1s);
    tryOnce(throttle, "one more", client, Outcome::Failed);
    QCOMPARE(waitOf(throttle.beginSignIn("and another", client)), 36s);
    // An hour later it is full again.
    clock.advance(1h);
    for (int i = 0; i < 100; ++i)
        tryOnce(throttle, "later" + QByteArray::number(i), client, Outcome::Failed);
    QVERIFY(!letsThrough(throttle.beginSignIn("past the bucket", client)));
}

void GuessingThrottleTest::successesLeaveTheBucketsFull()
{
    ManualClock clock;
    Throttle throttle(clock);
    // A school's players behind one address sign in all day, and one player
    // far more often than the ceiling.
    for (int i = 0; i < 1000; ++i) {
        tryOnce(throttle, "player" + QByteArray::number(i), client, Outcome::Succeeded);
        tryOnce(throttle, account, client, Outcome::Succeeded);
    }
    QVERIFY(letsThrough(throttle.beginSignIn("one more player", client)));
    QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
}

void GuessingThrottleTest::signUpsPerAddress_data()
{
    QTest::addColumn<int>("perHour");
    QTest::addColumn<int>("outcome"); // how each sign-up ends
    QTest::addColumn<int>("signUps");
    QTest::addColumn<int>("wait"); // of the next; 0: let through

    QTest::newRow("below the limit") << 20 << int(Outcome::Succeeded) << 19 << 0;
    QTest::newRow("at the limit: one every 3 minutes")
        << 20 << int(Outcome::Succeeded) << 20 << 180;
    // Asking whether an address is taken costs as much as making an account.
    QTest::newRow("taken addresses count alike") << 20 << int(Outcome::Failed) << 20 << 180;
    QTest::newRow("undecided ones do not") << 20 << int(Outcome::Undecided) << 500 << 0;
    QTest::newRow("a school's limit") << 600 << int(Outcome::Succeeded) << 600 << 6;
}

void GuessingThrottleTest::signUpsPerAddress()
{
    QFETCH(int, perHour);
    QFETCH(int, outcome);
    QFETCH(int, signUps);
    QFETCH(int, wait);
    ManualClock clock;
    GuessingLimits limits;
    limits.signUps = perHour;
    Throttle throttle(clock, limits);
    for (int i = 0; i < signUps; ++i) {
        QVERIFY(letsThrough(throttle.beginSignUp(client)));
        throttle.finishSignUp(client, Outcome(outcome));
    }
    const Decision next = throttle.beginSignUp(client);
    QCOMPARE(waitOf(next), std::chrono::seconds(wait));
    if (wait > 0) {
        QCOMPARE(next.limit, Limit::SignUps);
        // Another address, and sign-ins from this one, go on.
        QVERIFY(letsThrough(throttle.beginSignUp(stranger)));
        QVERIFY(letsThrough(throttle.beginSignIn(account, client)));
    }
}

// The database's clock counts from 1970, in seconds with a fraction: the
// same rules hold there, and a state written out as such seconds and read
// back decides alike.
void GuessingThrottleTest::rulesOnTheDatabasesClock()
{
    const GuessingRules rules;
    using Seconds = std::chrono::duration<double>;
    const auto atSecond = [](double seconds) {
        return std::chrono::duration_cast<GuessingRules::Moment>(Seconds(seconds));
    };
    const auto roundTrip = [&atSecond](GuessingRules::Moment moment) {
        const QByteArray text =
            QByteArray::number(std::chrono::duration_cast<Seconds>(moment).count(), 'f', 6);
        return atSecond(text.toDouble());
    };
    GuessingRules::SignInState state;
    double now = 1'790'000'000.25;
    for (int i = 0; i < 7; ++i) {
        while (!letsThrough(rules.beginSignIn(state, atSecond(now))))
            now += 0.5;
        rules.finishSignIn(state, Outcome::Failed, atSecond(now));
        state.pair.lastFailure = roundTrip(state.pair.lastFailure);
        state.pair.nextTry = roundTrip(state.pair.nextTry);
        state.pair.inFlightSince = roundTrip(state.pair.inFlightSince);
        state.account.fullAt = roundTrip(state.account.fullAt);
        state.address.fullAt = roundTrip(state.address.fullAt);
    }
    QCOMPARE(waitOf(rules.beginSignIn(state, atSecond(now + 3.5))), 1s);
    QVERIFY(letsThrough(rules.beginSignIn(state, atSecond(now + 4))));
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
    ManualClock clock;
    // A ceiling high enough for one account's 56 made-up pairs at once.
    GuessingLimits limits;
    limits.accountTries = 400;
    Throttle throttle(clock, limits, 10);
    failTimes(throttle, clock, 6, "oldest", "4:01010101");
    for (int i = 0; i < 50; ++i) {
        tryOnce(throttle, "account" + QByteArray::number(i), address(i), Outcome::Failed);
        // Made-up pairs of one account too.
        tryOnce(throttle, "oldest", address(100 + i), Outcome::Failed);
        QVERIFY(letsThrough(throttle.beginSignUp(address(i))));
        throttle.finishSignUp(address(i), Outcome::Failed);
    }
    QCOMPARE(throttle.pairsKept(), std::size_t(10));
    QCOMPARE(throttle.accountsKept(), std::size_t(10));
    QCOMPARE(throttle.addressesKept(), std::size_t(10));
    QCOMPARE(throttle.signUpAddressesKept(), std::size_t(10));
    // The newest are kept: the last pair is one failure on.
    failTimes(throttle, clock, 4, "account49", address(49));
    QCOMPARE(waitOf(throttle.beginSignIn("account49", address(49))), 1s);
}

void GuessingThrottleTest::guessesPerAccountAndHour_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("firstHour");
    QTest::addColumn<int>("secondHour");

    // A pair gets 17 tries in its first hour, then 4 an hour; the ceiling
    // lets no more than 100 through in any hour: 25 at once, then one every
    // 48 s (the 75th falls on the hour itself).
    QTest::newRow("1 address") << 1 << 17 << 4;
    QTest::newRow("2 addresses") << 2 << 34 << 8;
    QTest::newRow("20 addresses") << 20 << 99 << 75;
    QTest::newRow("100 addresses") << 100 << 99 << 75;
}

// What a guesser gets out of one account, whatever the password, from as
// many addresses as it has.
void GuessingThrottleTest::guessesPerAccountAndHour()
{
    QFETCH(int, addresses);
    QFETCH(int, firstHour);
    QFETCH(int, secondHour);
    const GuessesPerHour guesses = guessOneAccount({}, addresses);
    QCOMPARE(guesses.first, firstHour);
    QCOMPARE(guesses.second, secondHour);
}

QTEST_GUILESS_MAIN(GuessingThrottleTest)
#include "tst_account_server_throttle.moc"
