// SPDX-License-Identifier: MIT

#include "tests/server/https_client.h"

#include <QFile>
#include <QTest>

// The CTest fixture as another test program uses it: the folder that
// `account-server-fixture start` was given, in QUILLABEE_TEST_SERVER_DIR,
// holds the port and the authority to trust, and the server behind them
// answers.
class AccountServerFixtureTest : public QObject
{
    Q_OBJECT

private slots:
    void serverAnswersThroughTheFixture();
};

void AccountServerFixtureTest::serverAnswersThroughTheFixture()
{
    const QString folder = qEnvironmentVariable("QUILLABEE_TEST_SERVER_DIR");
    QVERIFY2(!folder.isEmpty(), "QUILLABEE_TEST_SERVER_DIR is not set");
    QFile portFile(folder + QStringLiteral("/port"));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    const quint16 port = quint16(portFile.readAll().trimmed().toUInt());
    QVERIFY(port != 0);

    HttpsClient client(folder + QStringLiteral("/ca.pem"));
    QVERIFY(client.connectTo(port));
    const auto health = client.exchange(HttpsClient::request("GET", "/v1/health"));
    QVERIFY(health);
    QCOMPARE(health->status, 200);
    const auto made = client.exchange(HttpsClient::signUpRequest(
        QStringLiteral("fixture@example.org"), QStringLiteral("correct horse")));
    QVERIFY(made);
    QVERIFY(made->status == 201 || made->status == 409);
}

QTEST_GUILESS_MAIN(AccountServerFixtureTest)
#include "tst_account_server_fixture.moc"
