// SPDX-License-Identifier: MIT

// Two account servers on one PostgreSQL database, as instances behind a load
// balancer run. Run under pg_virtualenv, whose throw-away cluster libpq finds
// through the PG* variables; each test makes a database of its own.

#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <array>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

const auto signUp = &HttpsClient::signUpRequest;
const auto signIn = &HttpsClient::signInRequest;

// A new, empty database; its URI leaves host, port, user and password to the
// PG* variables.
QString newDatabase()
{
    const QString name = QStringLiteral("accounts_%1")
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (QProcess::execute(QStringLiteral("createdb"), {name}) != 0)
        return {};
    return QStringLiteral("postgresql:///") + name;
}

// pg_virtualenv's cluster, "15 regress", among those of the machine: the
// one on PGPORT.
QStringList cluster()
{
    QProcess list;
    list.start(QStringLiteral("pg_lsclusters"), {QStringLiteral("-h")});
    list.waitForFinished();
    const QByteArray port = qgetenv("PGPORT");
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 3 && fields.at(2) == port)
            return {QString::fromLatin1(fields.at(0)), QString::fromLatin1(fields.at(1))};
    }
    return {};
}

// Stopped at once, as a crash or a kill -9 would, with no checkpoint: what
// was committed comes back from the write-ahead log.
bool stopCluster()
{
    return QProcess::execute(QStringLiteral("pg_ctlcluster"),
                             cluster() + QStringList{QStringLiteral("stop"), QStringLiteral("-m"),
                                                     QStringLiteral("immediate")}) == 0;
}

bool startCluster()
{
    return QProcess::execute(QStringLiteral("pg_ctlcluster"),
                             cluster() + QStringList{QStringLiteral("start")}) == 0;
}

QByteArray query(const QString& database, const QString& sql)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-At"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    psql.waitForFinished();
    return psql.readAllStandardOutput();
}

std::optional<HttpReply> exchange(const AccountServerFixture& server, const QByteArray& request)
{
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port()))
        return std::nullopt;
    return client.exchange(request);
}

// Clients spread over both servers, one after the other.
std::vector<std::unique_ptr<HttpsClient>>
clientsOverBoth(const AccountServerFixture& first, const AccountServerFixture& second, int count)
{
    std::vector<std::unique_ptr<HttpsClient>> clients;
    for (int i = 0; i < count; ++i) {
        const AccountServerFixture& server = i % 2 == 0 ? first : second;
        clients.push_back(std::make_unique<HttpsClient>(server.authority()));
        if (!clients.back()->connectTo(server.port()))
            return {};
    }
    return clients;
}

} // namespace

class AccountServerPostgresTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void accountMadeOnOne_signsInOnTheOther();
    void changedOrDeletedOnOne_seenAtOnceByTheOther();
    void signUpsOfOneAddressOverBoth_makeOneAccount();
    void lookalikeSignUpsOverBoth_makeOneAccount();
    void guessesSpreadOverBoth_areThrottledAsOnOne();
    void pairsAndCeilingOverBoth_slowTheGuesserNotTheOwner();
    void signUpsOverBoth_shareOneLimit();
    void takenAddress_costsNoHash();
    void databaseRestart_isAnswered503_andLosesNothing();
    void oneServerKilled_theOtherCarriesOn();
    void serversStartingTogether_makeTheTablesOnce();
    void importedStore_signsIn_andASecondImportAddsNothing();

private:
    // Both servers again, with `options` besides the database.
    bool restartBoth(const QStringList& options);

    QString m_database;
    std::unique_ptr<AccountServerFixture> m_first;
    std::unique_ptr<AccountServerFixture> m_second;
};

void AccountServerPostgresTest::init()
{
    m_database = newDatabase();
    QVERIFY2(!m_database.isEmpty(), "createdb failed: is this run under pg_virtualenv?");
    const QStringList options{QStringLiteral("--database"), m_database};
    m_first = std::make_unique<AccountServerFixture>(options);
    m_second = std::make_unique<AccountServerFixture>(options);
    QVERIFY2(m_first->isRunning() && m_second->isRunning(), "an account server did not start");
}

void AccountServerPostgresTest::cleanup()
{
    m_first.reset();
    m_second.reset();
}

bool AccountServerPostgresTest::restartBoth(const QStringList& options)
{
    m_first.reset();
    m_second.reset();
    const QStringList all = QStringList{QStringLiteral("--database"), m_database} + options;
    m_first = std::make_unique<AccountServerFixture>(all);
    m_second = std::make_unique<AccountServerFixture>(all);
    return m_first->isRunning() && m_second->isRunning();
}

void AccountServerPostgresTest::accountMadeOnOne_signsInOnTheOther()
{
    const QString email = QStringLiteral("ada@example.org");
    const QString password = QStringLiteral("correct horse");
    auto reply = exchange(*m_first, signUp(email, password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 201);
    reply = exchange(*m_second, signIn(email, password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    reply = exchange(*m_second, signIn(email, QStringLiteral("wrong horse")));
    QVERIFY(reply);
    QCOMPARE(reply->status, 401);
    // The same address in capitals is the same account, on either instance.
    reply = exchange(*m_second, signUp(QStringLiteral("ADA@example.org"), password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 409);
}

// Nothing of an account is kept by an instance: a change or a deletion
// through one holds on the other from its next request.
void AccountServerPostgresTest::changedOrDeletedOnOne_seenAtOnceByTheOther()
{
    const QString email = QStringLiteral("leaving@example.org");
    const QString first = QStringLiteral("correct horse");
    const QString second = QStringLiteral("battery staple");
    const auto statusOf = [](const AccountServerFixture& server, const QByteArray& request) {
        const auto reply = exchange(server, request);
        return reply ? reply->status : 0;
    };
    const auto postJson = [](const QByteArray& path, const QJsonObject& body) {
        return HttpsClient::request("POST", path,
                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    QCOMPARE(statusOf(*m_first, signUp(email, first)), 201);
    QCOMPARE(statusOf(*m_second, signIn(email, first)), 200);
    QCOMPARE(statusOf(*m_first, postJson("/v1/accounts/password",
                                         {{QStringLiteral("email"), email},
                                          {QStringLiteral("password"), first},
                                          {QStringLiteral("new_password"), second}})),
             200);
    QCOMPARE(statusOf(*m_second, signIn(email, first)), 401);
    QCOMPARE(statusOf(*m_second, signIn(email, second)), 200);
    QCOMPARE(statusOf(*m_second,
                      postJson("/v1/accounts/deletion", {{QStringLiteral("email"), email},
                                                         {QStringLiteral("password"), second}})),
             200);
    QCOMPARE(statusOf(*m_first, signIn(email, second)), 401);
    QCOMPARE(statusOf(*m_first, signUp(email, first)), 201);
    QCOMPARE(statusOf(*m_second, signIn(email, first)), 200);
}

// The unique constraint decides, whichever server each sign-up reaches.
void AccountServerPostgresTest::signUpsOfOneAddressOverBoth_makeOneAccount()
{
    const auto clients = clientsOverBoth(*m_first, *m_second, 20);
    QCOMPARE(clients.size(), std::size_t(20));
    const QByteArray request =
        signUp(QStringLiteral("race@example.org"), QStringLiteral("correct horse"));
    QCOMPARE(answersAtOnce(clients, QList<QByteArray>(20, request)),
             (QMap<QByteArray, int>{{"201", 1}, {"409 email_taken", 19}}));
}

// Sixteen addresses that all draw alike ("rn" and "m", "1" and "l"), signed
// up at once over both servers: the lock on their look keys lets one through.
void AccountServerPostgresTest::lookalikeSignUpsOverBoth_makeOneAccount()
{
    QList<QByteArray> requests;
    for (int variant = 0; variant < 16; ++variant) {
        QString local;
        for (int part = 0; part < 3; ++part)
            local += (variant >> part & 1) ? QStringLiteral("m") : QStringLiteral("rn");
        local += (variant & 8) ? QStringLiteral("1") : QStringLiteral("l");
        requests.append(
            signUp(local + QStringLiteral("@example.org"), QStringLiteral("correct horse")));
    }
    const auto clients = clientsOverBoth(*m_first, *m_second, 16);
    QCOMPARE(clients.size(), std::size_t(16));
    QCOMPARE(answersAtOnce(clients, requests),
             (QMap<QByteArray, int>{{"201", 1}, {"409 email_looks_alike", 15}}));
}

// Eight failures over the two servers, each waited out: the next try must
// wait 8 s more even with the right password, though each server saw only
// four, fewer than the five that are free.
void AccountServerPostgresTest::guessesSpreadOverBoth_areThrottledAsOnOne()
{
    const QString email = QStringLiteral("guessed@example.org");
    const QString password = QStringLiteral("correct horse");
    auto reply = exchange(*m_first, signUp(email, password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 201);
    for (int failure = 1; failure <= 8; ++failure) {
        const AccountServerFixture& server = failure % 2 == 0 ? *m_first : *m_second;
        reply = exchange(server, signIn(email, QStringLiteral("wrong horse %1").arg(failure)));
        QVERIFY(reply);
        QCOMPARE(reply->status, 401);
        if (failure >= 5 && failure < 8) {
            // Waits out 1, 2 and then 4 s, as the throttle asks.
            QThread::msleep((1000UL << (failure - 5)) + 200);
        }
    }
    reply = exchange(*m_second, signIn(email, password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 429);
    QVERIFY(reply->headers.value("retry-after").toInt() > 1);
    // What the servers share keeps no address that was tried.
    const QByteArray kept =
        query(m_database, QStringLiteral("SELECT pair_key FROM sign_in_pairs UNION ALL"
                                         " SELECT account_key FROM sign_in_ceilings UNION ALL"
                                         " SELECT client_key FROM sign_in_addresses"));
    QCOMPARE(kept.count('\n'), 3);
    QVERIFY(!kept.contains("guessed"));
    QVERIFY(!kept.contains("127.0.0.1"));
    QVERIFY(!kept.contains("7f000001"));
}

// A stranger on 127.0.0.2 fails five times on the first server: that pair
// waits on the second too, while the owner on 127.0.0.1 signs in there at
// once. Five more from 127.0.0.3 reach what a ceiling of 40 on the account
// lets through at once, which both servers keep: the owner then waits too.
void AccountServerPostgresTest::pairsAndCeilingOverBoth_slowTheGuesserNotTheOwner()
{
    QVERIFY(restartBoth({QStringLiteral("--sign-in-ceiling"), QStringLiteral("40")}));
    const QString email = QStringLiteral("owner@example.org");
    const QString password = QStringLiteral("correct horse");
    QCOMPARE(exchange(*m_first, signUp(email, password))->status, 201);
    const auto from = [](int n, const AccountServerFixture& server, const QByteArray& request) {
        HttpsClient client(server.authority());
        if (!client.connectTo(server.port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(n))))
            return std::optional<HttpReply>();
        return client.exchange(request);
    };

    for (int i = 0; i < 5; ++i)
        QCOMPARE(from(2, *m_first, signIn(email, QStringLiteral("guess %1").arg(i)))->status, 401);
    QCOMPARE(from(2, *m_second, signIn(email, password))->status, 429);
    QCOMPARE(from(1, *m_second, signIn(email, password))->status, 200);

    for (int i = 0; i < 5; ++i)
        QCOMPARE(from(3, *m_second, signIn(email, QStringLiteral("guess %1").arg(i)))->status, 401);
    const auto waiting = from(1, *m_first, signIn(email, password));
    QVERIFY(waiting);
    QCOMPARE(waiting->status, 429);
    QVERIFY(waiting->headers.value("retry-after").toInt() > 60);
}

// Two sign-ups an hour from one address: one on each server uses them up,
// and a third, on either, waits.
void AccountServerPostgresTest::signUpsOverBoth_shareOneLimit()
{
    QVERIFY(restartBoth({QStringLiteral("--sign-ups-per-hour"), QStringLiteral("2")}));
    const QString password = QStringLiteral("correct horse");
    QCOMPARE(exchange(*m_first, signUp(QStringLiteral("one@example.org"), password))->status, 201);
    QCOMPARE(exchange(*m_second, signUp(QStringLiteral("one@example.org"), password))->status, 409);
    for (const AccountServerFixture* server : {m_first.get(), m_second.get()}) {
        const auto waiting = exchange(*server, signUp(QStringLiteral("two@example.org"), password));
        QVERIFY(waiting);
        QCOMPARE(waiting->status, 429);
        QCOMPARE(waiting->json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("too_many_sign_ups"));
    }
}

// As on the embedded store: a sign-up for a taken address, or one like it,
// is refused before its password is hashed. A server on the database that
// hashes at the interactive limits answers 20 such in less processor time
// than half of 5 sign-ups that are made.
void AccountServerPostgresTest::takenAddress_costsNoHash()
{
    const QString password = QStringLiteral("correct horse");
    QCOMPARE(exchange(*m_first, signUp(QStringLiteral("ova@example.org"), password))->status, 201);
    AccountServerFixture hashing(
        {QStringLiteral("--database"), m_database, QStringLiteral("--password-hash-limits"),
         QStringLiteral("interactive"), QStringLiteral("--hash-workers"), QStringLiteral("1")});
    QVERIFY(hashing.isRunning());
    HttpsClient client(hashing.authority());
    QVERIFY(client.connectTo(hashing.port()));
    QCOMPARE(client.exchange(HttpsClient::request("GET", "/v1/health"))->status, 200);
    const auto before = hashing.processorTime();
    QVERIFY(before.count() > 0);
    for (int i = 0; i < 20; ++i) {
        const QString email =
            i % 2 == 0 ? QStringLiteral("OVA@example.org") : u"\u03BF\u03BD\u03B1@example.org"_qs;
        const auto refused = client.exchange(signUp(email, password));
        QVERIFY(refused);
        QCOMPARE(refused->status, 409);
        QCOMPARE(refused->json().value(QStringLiteral("error")).toString(),
                 i % 2 == 0 ? QStringLiteral("email_taken") : QStringLiteral("email_looks_alike"));
    }
    const auto refusals = hashing.processorTime() - before;
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(client.exchange(signUp(QStringLiteral("hashed%1@example.org").arg(i), password))
                     ->status,
                 201);
    }
    const auto signUps = hashing.processorTime() - before - refusals;
    QVERIFY2(refusals * 2 < signUps,
             qPrintable(QStringLiteral("20 refusals: %1 ms, 5 sign-ups: %2 ms")
                            .arg(refusals.count() / 1e6)
                            .arg(signUps.count() / 1e6)));
}

// Sign-ups and sign-ins go on while PostgreSQL crashes and starts again: 503 with
// Retry-After while it is down, never another failure or no answer; the
// servers recover by themselves at once; every account answered 201 signs in.
void AccountServerPostgresTest::databaseRestart_isAnswered503_andLosesNothing()
{
    const QString password = QStringLiteral("correct horse");
    QStringList made;
    int unavailable = 0;
    const auto signUpNext = [&](int i) -> int {
        const QString email = QStringLiteral("player%1@example.org").arg(i);
        const auto reply = exchange(i % 2 == 0 ? *m_first : *m_second, signUp(email, password));
        if (!reply)
            return 0;
        if (reply->status == 201)
            made.append(email);
        if (reply->status == 503 && reply->headers.value("retry-after").toInt() > 0)
            ++unavailable;
        return reply->status;
    };
    int i = 0;
    for (; i < 10; ++i)
        QCOMPARE(signUpNext(i), 201);
    // A player who signed up before, signing in on either server.
    const auto signInFirst = [&](const AccountServerFixture& server) {
        const auto reply = exchange(server, signIn(made.first(), password));
        if (reply && reply->status == 503 && reply->headers.value("retry-after").toInt() > 0)
            ++unavailable;
        return reply ? reply->status : 0;
    };
    QVERIFY(stopCluster());
    for (int end = i + 10; i < end; ++i)
        QCOMPARE(signUpNext(i), 503);
    QCOMPARE(signInFirst(*m_first), 503);
    QCOMPARE(signInFirst(*m_second), 503);
    QVERIFY(startCluster());
    // Up again means accepting connections; the servers' old ones are dead,
    // and the first request on each finds that and connects anew.
    QElapsedTimer recovering;
    recovering.start();
    for (int end = i + 10; i < end; ++i)
        QCOMPARE(signUpNext(i), 201);
    QCOMPARE(signInFirst(*m_first), 200);
    QCOMPARE(signInFirst(*m_second), 200);
    qInfo("PostgreSQL crashed and restarted: %d answers 503 while it was down, then 10 sign-ups "
          "201 in %lld ms",
          unavailable, qlonglong(recovering.elapsed()));
    for (const QString& email : std::as_const(made)) {
        const auto reply = exchange(*m_first, signIn(email, password));
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }
}

// Killed in the middle of sign-ups: every account it answered 201 signs in on
// the other, which goes on serving.
void AccountServerPostgresTest::oneServerKilled_theOtherCarriesOn()
{
    const QString password = QStringLiteral("correct horse");
    std::vector<std::unique_ptr<HttpsClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<HttpsClient>(m_first->authority()));
        QVERIFY(clients.back()->connectTo(m_first->port()));
        QVERIFY(
            clients.back()->send(signUp(QStringLiteral("killed%1@example.org").arg(i), password)));
    }
    // Some answered, some under way, some not yet read.
    QStringList answered;
    for (int i = 0; i < 4; ++i) {
        const auto reply = clients.at(std::size_t(i))->readReply();
        QVERIFY(reply);
        QCOMPARE(reply->status, 201);
        answered.append(QStringLiteral("killed%1@example.org").arg(i));
    }
    QCOMPARE(::kill(pid_t(m_first->pid()), SIGKILL), 0);
    for (std::size_t i = 4; i < clients.size(); ++i) {
        if (const auto reply = clients.at(i)->readReply(5'000); reply && reply->status == 201)
            answered.append(QStringLiteral("killed%1@example.org").arg(i));
    }
    for (const QString& email : std::as_const(answered)) {
        const auto reply = exchange(*m_second, signIn(email, password));
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }
    const auto reply = exchange(*m_second, signUp(QStringLiteral("after@example.org"), password));
    QVERIFY(reply);
    QCOMPARE(reply->status, 201);
}

// On a database with no tables yet, four servers started at once all start:
// one makes each step while the others wait for its lock, then find it made.
void AccountServerPostgresTest::serversStartingTogether_makeTheTablesOnce()
{
    const QString database = newDatabase();
    QVERIFY(!database.isEmpty());
    std::array<std::unique_ptr<AccountServerFixture>, 4> servers;
    std::vector<std::thread> starting;
    for (auto& server : servers) {
        starting.emplace_back([&server, &database] {
            server = std::make_unique<AccountServerFixture>(
                QStringList{QStringLiteral("--database"), database});
        });
    }
    for (std::thread& thread : starting)
        thread.join();
    for (const auto& server : servers)
        QVERIFY2(server->isRunning(), "a server starting beside others did not start");
    // Steps 1 to n, each once.
    QCOMPARE(query(database, QStringLiteral("SELECT count(*) = max(step) AND min(step) = 1"
                                            " FROM quillabee_schema_steps")),
             QByteArray("t\n"));
    const auto reply = exchange(*servers.back(), signUp(QStringLiteral("first@example.org"),
                                                        QStringLiteral("correct horse")));
    QVERIFY(reply);
    QCOMPARE(reply->status, 201);
}

// An embedded store's file with two accounts and one set aside under the
// first's key (as an upgrade leaves them), served by the database after an
// import: each signs in with its own password, hashes as they were.
void AccountServerPostgresTest::importedStore_signsIn_andASecondImportAddsNothing()
{
    const QString password = QStringLiteral("correct horse");
    const QString setAsidePassword = QStringLiteral("other horse");
    AccountServerFixture sqliteServer;
    QVERIFY(sqliteServer.isRunning());
    for (const auto& [email, typed] :
         {std::pair{"a@example.org", password}, std::pair{"b@example.org", password},
          std::pair{"c@example.org", setAsidePassword}}) {
        const auto reply = exchange(sqliteServer, signUp(QLatin1StringView(email), typed));
        QVERIFY(reply);
        QCOMPARE(reply->status, 201);
    }
    QCOMPARE(sqliteServer.stop(), 0);
    sqlite3* file = nullptr;
    QCOMPARE(sqlite3_open(qPrintable(sqliteServer.databasePath()), &file), SQLITE_OK);
    const int setAside = sqlite3_exec(
        file,
        "INSERT INTO displaced_accounts (account_id, name, email, email_key, password_hash,"
        " kept_account_id, reason) SELECT id, name, 'A@example.org', 'a@example.org',"
        " password_hash, (SELECT id FROM accounts WHERE email_key = 'a@example.org'), 'test'"
        " FROM accounts WHERE email_key = 'c@example.org';"
        "DELETE FROM accounts WHERE email_key = 'c@example.org'",
        nullptr, nullptr, nullptr);
    sqlite3_close(file);
    QCOMPARE(setAside, SQLITE_OK);

    const auto import = [&] {
        QProcess server;
        server.start(AccountServerFixture::program(),
                     {QStringLiteral("--database"), m_database, QStringLiteral("--import"),
                      QStringLiteral("sqlite:") + sqliteServer.databasePath()});
        server.waitForFinished(60'000);
        return std::pair{server.exitCode(), server.readAllStandardOutput()};
    };
    auto [status, report] = import();
    QCOMPARE(status, 0);
    QVERIFY2(report.startsWith("Imported 2 of the 2 accounts in ") &&
                 report.contains(", and 1 of the 1 accounts set aside."),
             report.constData());
    std::tie(status, report) = import();
    QCOMPARE(status, 0);
    QVERIFY2(report.startsWith("Imported 0 of the 2 accounts") &&
                 report.contains("Skipped 2 already in the database.") &&
                 report.contains("Skipped 1 set aside already in the database."),
             report.constData());

    for (const auto& [email, typed] :
         {std::pair{"a@example.org", password}, std::pair{"a@example.org", setAsidePassword},
          std::pair{"b@example.org", password}}) {
        const auto reply = exchange(*m_first, signIn(QLatin1StringView(email), typed));
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }
    QCOMPARE(query(m_database, QStringLiteral("SELECT count(*) FROM accounts")), QByteArray("2\n"));
}

QTEST_GUILESS_MAIN(AccountServerPostgresTest)
#include "tst_account_server_postgres.moc"
