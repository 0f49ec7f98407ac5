// SPDX-License-Identifier: MIT

// Two account servers on one PostgreSQL database, as instances behind a load
// balancer run. Run under pg_virtualenv, whose throw-away cluster libpq finds
// through the PG* variables; each test makes a database of its own.

#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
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

std::optional<HttpReply> exchange(const AccountServerFixture& server, const QByteArray& request)
{
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port()))
        return std::nullopt;
    return client.exchange(request);
}

} // namespace

class AccountServerPostgresTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void accountMadeOnOne_signsInOnTheOther();
    void signUpsOfOneAddressOverBoth_makeOneAccount();

private:
    std::unique_ptr<AccountServerFixture> m_first;
    std::unique_ptr<AccountServerFixture> m_second;
};

void AccountServerPostgresTest::init()
{
    const QString database = newDatabase();
    QVERIFY2(!database.isEmpty(), "createdb failed: is this run under pg_virtualenv?");
    m_first =
        std::make_unique<AccountServerFixture>(QStringList{QStringLiteral("--database"), database});
    m_second =
        std::make_unique<AccountServerFixture>(QStringList{QStringLiteral("--database"), database});
    QVERIFY2(m_first->isRunning() && m_second->isRunning(), "an account server did not start");
}

void AccountServerPostgresTest::cleanup()
{
    m_first.reset();
    m_second.reset();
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

// The unique constraint decides, whichever instance each sign-up reaches.
void AccountServerPostgresTest::signUpsOfOneAddressOverBoth_makeOneAccount()
{
    std::vector<std::unique_ptr<HttpsClient>> clients;
    for (int i = 0; i < 20; ++i) {
        const AccountServerFixture& server = i % 2 == 0 ? *m_first : *m_second;
        clients.push_back(std::make_unique<HttpsClient>(server.authority()));
        QVERIFY(clients.back()->connectTo(server.port()));
    }
    const QByteArray request =
        signUp(QStringLiteral("race@example.org"), QStringLiteral("correct horse"));
    for (const auto& client : clients)
        QVERIFY(client->send(request));
    int made = 0;
    int taken = 0;
    for (const auto& client : clients) {
        const auto reply = client->readReply();
        QVERIFY(reply);
        if (reply->status == 201)
            ++made;
        else if (reply->status == 409 &&
                 reply->json().value(QStringLiteral("error")) == QStringLiteral("email_taken"))
            ++taken;
    }
    QCOMPARE(made, 1);
    QCOMPARE(taken, 19);
}

QTEST_GUILESS_MAIN(AccountServerPostgresTest)
#include "tst_account_server_postgres.moc"
