// SPDX-License-Identifier: MIT

#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "accounts/account_messages.h"
#include "accounts/account_store.h"
#include "accounts/password_hasher.h"
#include "tests/accounts/account_test_support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

using namespace accounts;

using namespace AccountTestSupport;
namespace Messages = AccountMessages;

namespace {

enum class RequestKind { AcceptedRegistration, RefusedRegistration, RefusedSignIn, EmptySignIn };

void makeRequest(AccountService& service, RequestKind kind, const QObject* receiver,
                 AccountService::Reply reply)
{
    switch (kind) {
    case RequestKind::AcceptedRegistration:
        service.registerAccount("Bob", "bob@example.org", "password", receiver, std::move(reply));
        break;
    case RequestKind::RefusedRegistration:
        service.registerAccount("", "bob@example.org", "password", receiver, std::move(reply));
        break;
    case RequestKind::RefusedSignIn:
        service.signIn("ada@example.org", "wrong", receiver, std::move(reply));
        break;
    case RequestKind::EmptySignIn:
        service.signIn("", "", receiver, std::move(reply));
        break;
    }
}

// Answers of the store's single worker come in the order of the requests, so
// once a later request is answered, every earlier answer has been sent.
void waitForEarlierAnswers(AccountService& service)
{
    signIn(service, "marker@example.org", "-");
    QCoreApplication::processEvents();
}

// A receiver on a thread of its own, with its event loop running.
class ReceiverThread
{
public:
    ReceiverThread()
    {
        m_thread.start();
        m_receiver = new QObject;
        m_receiver->moveToThread(&m_thread);
        m_deleter = new QObject;
        m_deleter->moveToThread(&m_thread);
    }
    ~ReceiverThread()
    {
        destroyReceiver();
        m_thread.quit();
        m_thread.wait();
        delete m_deleter; // its thread has finished, so this thread may
    }
    ReceiverThread(const ReceiverThread&) = delete;
    ReceiverThread& operator=(const ReceiverThread&) = delete;

    QObject* receiver() const { return m_receiver; }
    QThread* thread() { return &m_thread; }

    // Deletes the receiver on its own thread and returns once it is gone.
    void destroyReceiver()
    {
        if (m_receiver)
            deleteOnThread(m_receiver);
        m_receiver = nullptr;
    }

private:
    void deleteOnThread(QObject* object)
    {
        QMetaObject::invokeMethod(
            m_deleter, [object] { delete object; }, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject* m_receiver = nullptr;
    QObject* m_deleter = nullptr;
};

} // namespace

class AccountDeliveryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void request_isAnsweredLaterExactlyOnce_data();
    void request_isAnsweredLaterExactlyOnce();
    void request_isAnsweredOnTheReceiversThread();
    void receiverDestroyed_beforeAnswerArrives_nothingIsCalled_data();
    void receiverDestroyed_beforeAnswerArrives_nothingIsCalled();
    void receiverDestroyedOnItsThread_whileAnswering_neverCalledAfterwards();
    void storeDestroyed_withRequestsPending_answersEach();

    void signIn_withShippedLimits_keepsTheEventLoopTurning();
    void signIn_unknownEmail_costsAsMuchAsWrongPassword();
    void signIn_wrongPasswordForCheaperHash_costsAsMuchAsUnknownEmail();
    void standInHash_costsWhatTheShippedLimitsCost();
    void signIn_unknownEmail_computesAsManyHashesAsWrongPassword_data();
    void signIn_unknownEmail_computesAsManyHashesAsWrongPassword();

private:
    QString databasePath() const { return m_folder->filePath("accounts.sqlite3"); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<AccountStore> m_store;
};

void AccountDeliveryTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_store = std::make_unique<AccountStore>(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(registerAccount(*m_store, "Ada", "ada@example.org", "password").accepted);
}

void AccountDeliveryTest::cleanup()
{
    m_store.reset();
    m_folder.reset();
}

void AccountDeliveryTest::request_isAnsweredLaterExactlyOnce_data()
{
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("accepted registration") << RequestKind::AcceptedRegistration << true;
    QTest::newRow("registration refused before any work")
        << RequestKind::RefusedRegistration << false;
    QTest::newRow("refused sign-in") << RequestKind::RefusedSignIn << false;
    QTest::newRow("sign-in refused before any work") << RequestKind::EmptySignIn << false;
}

void AccountDeliveryTest::request_isAnsweredLaterExactlyOnce()
{
    QFETCH(RequestKind, kind);
    QFETCH(bool, accepted);
    QObject receiver;
    int calls = 0;
    AccountAnswer answer;
    QThread* answeredOn = nullptr;

    makeRequest(*m_store, kind, &receiver, [&](const AccountAnswer& given) {
        ++calls;
        answer = given;
        answeredOn = QThread::currentThread();
    });
    QCOMPARE(calls, 0);

    waitForEarlierAnswers(*m_store);
    waitForEarlierAnswers(*m_store);
    QCOMPARE(calls, 1);
    QCOMPARE(answer.accepted, accepted);
    QVERIFY(!answer.message.isEmpty());
    QCOMPARE(answeredOn, QThread::currentThread());
}

void AccountDeliveryTest::request_isAnsweredOnTheReceiversThread()
{
    ReceiverThread receiverThread;
    QSemaphore answered;
    std::atomic<QThread*> answeredOn = nullptr;

    m_store->signIn("ada@example.org", "password", receiverThread.receiver(),
                    [&](const AccountAnswer&) {
                        answeredOn = QThread::currentThread();
                        answered.release();
                    });

    QVERIFY(answered.tryAcquire(1, 30000));
    QCOMPARE(answeredOn.load(), receiverThread.thread());
}

void AccountDeliveryTest::receiverDestroyed_beforeAnswerArrives_nothingIsCalled_data()
{
    QTest::addColumn<bool>("answerAlreadySent");

    QTest::newRow("destroyed right after the request") << false;
    QTest::newRow("destroyed with the answer already sent") << true;
}

void AccountDeliveryTest::receiverDestroyed_beforeAnswerArrives_nothingIsCalled()
{
    QFETCH(bool, answerAlreadySent);
    auto receiver = std::make_unique<QObject>();
    int calls = 0;

    m_store->signIn("ada@example.org", "password", receiver.get(),
                    [&](const AccountAnswer&) { ++calls; });
    if (answerAlreadySent) {
        // Wait without running this thread's event loop, so the answer is
        // queued here but not delivered.
        ReceiverThread markerThread;
        QSemaphore markerAnswered;
        m_store->signIn("marker@example.org", "-", markerThread.receiver(),
                        [&](const AccountAnswer&) { markerAnswered.release(); });
        QVERIFY(markerAnswered.tryAcquire(1, 30000));
    }
    receiver.reset();

    waitForEarlierAnswers(*m_store);
    QCOMPARE(calls, 0);
}

void AccountDeliveryTest::receiverDestroyedOnItsThread_whileAnswering_neverCalledAfterwards()
{
    // The receiver dies on its own thread at random moments around the
    // worker sending the answer. A reply after its death is the fault.
    std::atomic<int> callsAfterDeath = 0;
    std::atomic<int> calls = 0;
    for (int round = 0; round < 200; ++round) {
        ReceiverThread receiverThread;
        auto alive = std::make_shared<std::atomic<bool>>(true);
        QObject::connect(receiverThread.receiver(), &QObject::destroyed,
                         [alive] { *alive = false; });
        m_store->signIn("ada@example.org", "password", receiverThread.receiver(),
                        [&, alive](const AccountAnswer&) {
                            ++calls;
                            if (!*alive)
                                ++callsAfterDeath;
                        });
        QThread::usleep(QRandomGenerator::global()->bounded(400));
        receiverThread.destroyReceiver();
    }
    waitForEarlierAnswers(*m_store);
    QCOMPARE(callsAfterDeath.load(), 0);
    qInfo("%d of 200 answers arrived before their receiver was destroyed", calls.load());
}

void AccountDeliveryTest::storeDestroyed_withRequestsPending_answersEach()
{
    QObject receiver;
    QStringList answers;
    for (int i = 0; i < 5; ++i) {
        m_store->registerAccount("Bob", QString("bob%1@example.org").arg(i), "password", &receiver,
                                 [&](const AccountAnswer& answer) { answers += answer.message; });
    }
    m_store.reset();

    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 5, 30000);
    QCOMPARE(answers, QStringList(5, Messages::registered()));
    QCoreApplication::processEvents();
    QCOMPARE(answers.size(), 5);

    AccountStore reopened(databasePath(), PasswordHashLimits::lowest());
    QVERIFY(signIn(reopened, "bob4@example.org", "password").accepted);
}

void AccountDeliveryTest::signIn_withShippedLimits_keepsTheEventLoopTurning()
{
    m_store = std::make_unique<AccountStore>(databasePath());

    // Three sign-ins queued at once: the worker hashes for three hash times
    // while a fast timer measures the longest gap on this thread. Hashing on
    // this thread would stall it for a whole hash, so the bound is half the
    // time one answer took in this same run: a loaded machine slows both.
    QObject receiver;
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        m_store->signIn("ada@example.org", "password", &receiver,
                        [&](const AccountAnswer&) { ++answered; });
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 120000);
    const qint64 totalMs = clock.elapsed();
    longestStall = std::max(longestStall, totalMs - lastTick);

    const qint64 perAnswerMs = totalMs / 3;
    qInfo("%lld ms per answer; longest stall %lld ms", perAnswerMs, longestStall);
    QVERIFY2(longestStall < perAnswerMs / 2,
             qPrintable(QString("stalled %1 ms").arg(longestStall)));
}

namespace {

// The fastest of `rounds` refused sign-ins for each of two e-mails, taken in
// turns so that whatever else the machine does falls on both alike; -1 when a
// sign-in is not refused.
std::pair<qint64, qint64> fastestRefusalsInTurns(AccountService& service, const QString& first,
                                                 const QString& second, int rounds)
{
    const auto timedSignInMs = [&](const QString& email) {
        QElapsedTimer clock;
        clock.start();
        if (signIn(service, email, "wrong").message != Messages::signInRefused())
            return qint64(-1);
        return clock.elapsed();
    };
    qint64 firstMs = std::numeric_limits<qint64>::max();
    qint64 secondMs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < rounds; ++i) {
        const qint64 firstTry = timedSignInMs(first);
        const qint64 secondTry = timedSignInMs(second);
        if (firstTry < 0 || secondTry < 0)
            return {-1, -1};
        firstMs = std::min(firstMs, firstTry);
        secondMs = std::min(secondMs, secondTry);
    }
    return {firstMs, secondMs};
}

} // namespace

void AccountDeliveryTest::signIn_unknownEmail_costsAsMuchAsWrongPassword()
{
    m_store = std::make_unique<AccountStore>(databasePath());
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "password").accepted);

    const auto [wrongPasswordMs, unknownEmailMs] =
        fastestRefusalsInTurns(*m_store, "grace@example.org", "nobody@example.org", 4);
    // Without the stand-in hash an unknown e-mail answers in well under a
    // millisecond, against a whole hash for a wrong password.
    qInfo("fastest wrong password %lld ms, fastest unknown e-mail %lld ms", wrongPasswordMs,
          unknownEmailMs);
    QVERIFY(wrongPasswordMs >= 0 && unknownEmailMs >= 0);
    QVERIFY(unknownEmailMs > wrongPasswordMs / 4);
}

// Ada's hash was made at the lowest limits, as if the shipped limits had since
// been raised: checking it alone would answer a wrong password far sooner than
// an unknown e-mail. The margin is wide, since without the padding the two
// differ by a factor of hundreds.
void AccountDeliveryTest::signIn_wrongPasswordForCheaperHash_costsAsMuchAsUnknownEmail()
{
    m_store.reset();
    m_store = std::make_unique<AccountStore>(databasePath());

    const auto [cheapHashMs, unknownEmailMs] =
        fastestRefusalsInTurns(*m_store, "ada@example.org", "nobody@example.org", 3);
    qInfo("fastest wrong password on a cheaper hash %lld ms, fastest unknown e-mail %lld ms",
          cheapHashMs, unknownEmailMs);
    QVERIFY(cheapHashMs >= 0 && unknownEmailMs >= 0);
    QVERIFY(cheapHashMs > unknownEmailMs / 2);
}

// The stand-in hash that answers for unknown e-mail addresses must be made at
// the limits real hashes are made at, or those answers come back sooner.
void AccountDeliveryTest::standInHash_costsWhatTheShippedLimitsCost()
{
    const PasswordHashLimits shipped = PasswordHashLimits::interactive();
    const PasswordHasher hasher(shipped);
    const QByteArray standIn = hasher.standInHash();
    QVERIFY(standIn.startsWith("$argon2id$"));
    QCOMPARE(crypto_pwhash_str_needs_rehash(standIn.constData(), shipped.operations,
                                            shipped.memoryBytes),
             0);
}

void AccountDeliveryTest::signIn_unknownEmail_computesAsManyHashesAsWrongPassword_data()
{
    QTest::addColumn<QString>("password");

    // Each form an earlier version may have hashed is tried, so each costs a
    // hash: one stand-in hash per form, or the count tells an unknown e-mail.
    QTest::newRow("plain") << "wrong password";
    QTest::newRow("decomposed, as an older version kept it") << u"cafe\u0301 au lait"_qs;
    QTest::newRow("with a no-break space") << u"cafe\u00A0au lait"_qs;
    QTest::newRow("decomposed, with a no-break space") << u"cafe\u0301\u00A0au lait"_qs;
}

// Counted rather than timed: the difference is one hash in a few. An
// address with an account that an upgrade set aside behind it costs the same
// too, or the count tells which addresses have one.
void AccountDeliveryTest::signIn_unknownEmail_computesAsManyHashesAsWrongPassword()
{
    using namespace std::chrono_literals;
    QFETCH(QString, password);
    QVERIFY(registerAccount(*m_store, "Grace", "grace@example.org", "password").accepted);
    m_store.reset();
    char setAsideHash[crypto_pwhash_STRBYTES];
    QCOMPARE(crypto_pwhash_str(setAsideHash, "set aside", 9, 1,
                               PasswordHashLimits::lowest().memoryBytes),
             0);
    QVERIFY(RawConnection(databasePath())
                .execute(QString("INSERT INTO displaced_accounts (account_id, name, email,"
                                 " email_key, password_hash, kept_account_id, reason)"
                                 " VALUES (9, 'Twin', 'grace@example.org', 'grace@example.org',"
                                 " '%1', 2, 'test')")
                             .arg(QString::fromLatin1(setAsideHash))));
    AccountDatabase database(databasePath(), PasswordHashLimits::lowest(), 5s);
    const auto hashesFor = [&](const QString& email) {
        const int before = database.passwordChecks();
        const auto credentials = std::get<Credentials>(AccountInput::checkSignIn(email, password));
        if (database.signIn(credentials) != AccountResult::Refused)
            return -1;
        return database.passwordChecks() - before;
    };

    const int wrongPassword = hashesFor("ada@example.org");
    QVERIFY(wrongPassword >= 1);
    QCOMPARE(hashesFor("nobody@example.org"), wrongPassword);
    QCOMPARE(hashesFor("grace@example.org"), wrongPassword);
}

QTEST_GUILESS_MAIN(AccountDeliveryTest)
#include "tst_account_delivery.moc"
