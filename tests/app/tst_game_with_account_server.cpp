// SPDX-License-Identifier: MIT

// The game through its screens on the real account server, which CTest
// starts (tests/server/account-server-fixture) in QUILLABEE_TEST_SERVER_DIR.

#include "accounts/account_messages.h"
#include "accounts/account_server_client.h"
#include "app/animal_page.h"
#include "app/login_page.h"
#include "app/sign_up.h"
#include "tests/app/app_fixture.h"
#include "tests/support/shared_account_server.h"
#include "tests/support/under_wine.h"

#include <QTcpServer>

#include <optional>

namespace AccountMessages = accounts::AccountMessages;

namespace {

using SharedAccountServer::addressAt;
using SharedAccountServer::freshEmail;
using SharedAccountServer::port;

// Waits until the game has its answer: a pet page, or a message on the page.
// Without one, says what the page shows instead.
bool waitForAnswer(AppFixture& app, const QString& message)
{
    // The answer travels over a real connection, so this keeps the event loop running while it
    // polls, for up to 60,000 ms. An empty message means that a pet page alone will do, and the
    // text search is then not made.
    if (QTest::qWaitFor(
            [&] {
                return app.topIs<AnimalPage>() || (!message.isEmpty() && app.showsText(message));
            },
            60'000)) {
        return true;
    }
    qWarning("no answer; the page shows: %s",
             qPrintable(app.shownTexts().join(QStringLiteral(" | "))));
    return false;
}

} // namespace

// Each test function here drives a game that talks through a real AccountServerClient, so nothing
// steps in to answer for the server: after pressing a form's button, waitForAnswer() has to run
// before anything is checked.
class TestGameWithAccountServer : public QObject
{
    Q_OBJECT

private slots:
    // Port 0 stands for no server. A failure in initTestCase() makes Qt Test leave out the other
    // test functions, so a missing server shows as one clear message and not as a row of timeouts.
    void initTestCase() { QVERIFY2(port() != 0, "no account server runs for this test"); }

    void signUpThenLogInAnotherDay_reachThePetPage()
    {
        // Both halves use this one address and password, so the login below can succeed only if
        // the server kept the account that the sign-up made.
        const QString email = freshEmail();
        const QString password = QStringLiteral("a-long-walk-9");
        {
            // The client is declared before the game that holds a pointer to it. Locals are
            // destroyed in reverse order, so the game goes first and never outlives its client.
            accounts::AccountServerClient server(SharedAccountServer::address());
            AppFixture app(&server);
            app.press(QStringLiteral("Don't have an account?"));
            app.type(QStringLiteral("Name"), QStringLiteral("Rosa"));
            app.type(QStringLiteral("Email Address"), email);
            app.type(QStringLiteral("Password"), password);
            app.press(QStringLiteral("Sign Up"));
            QVERIFY(waitForAnswer(app, {}));
            QCOMPARE(app.console, std::string("Success\n"));
        }
        // The first game and its client ended with the block above. This pair starts afresh, as on
        // another day, and has to get the account from the server.
        accounts::AccountServerClient server(SharedAccountServer::address());
        AppFixture app(&server);
        app.type(QStringLiteral("Email Address"), email);
        app.type(QStringLiteral("Password"), password);
        app.press(QStringLiteral("Login"));
        QVERIFY(waitForAnswer(app, {}));
        QCOMPARE(app.console, std::string("Success\n"));
    }

    // Each refusal's message, on the page where it was asked.
    void refusals_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // {server} for the server's address

        // The port, and with it the address, is settled only in refusals(). The rows therefore
        // carry this placeholder, also through serverUnreachable(), and the test fills it in.
        const QString server = QStringLiteral("{server}");
        QTest::newRow("wrong password")
            << false << true << false << "not the one" << AccountMessages::signInRefused();
        QTest::newRow("a password too short to sign up")
            << true << true << false << "short" << AccountMessages::passwordTooShort();
        QTest::newRow("untrusted certificate")
            << false << false << false << "a-long-walk-9"
            << QStringLiteral("The account server {server} cannot be trusted: no authority this "
                              "computer trusts has signed its certificate, so nothing was sent. "
                              "For a server of your own, start the game with "
                              "--account-server-ca FILE, where FILE holds the certificate that "
                              "signed it.");
        QTest::newRow("server down") << true << true << true << "a-long-walk-9"
                                     << AccountMessages::serverUnreachable(server);
    }

    void refusals()
    {
        QFETCH(bool, signUp);
        QFETCH(bool, trusted);
        QFETCH(bool, serverDown);
        QFETCH(QString, password);
        QFETCH(QString, message);
        if (!trusted && runsUnderWine())
            QSKIP("Under Wine the prefix trusts the test's authority");

        quint16 serverPort = port();
        if (serverDown) {
            QTcpServer listener; // closed again at once: nothing listens there
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            // Read while the listener is still open, since a QTcpServer that is not listening
            // reports port 0.
            serverPort = listener.serverPort();
        }
        const accounts::AccountServerAddress address = addressAt(serverPort, trusted);
        // The expected text gets the address in the same form as the URL displays it. Messages
        // without the placeholder stay as they are.
        message.replace(QLatin1String("{server}"), address.url.toDisplayString());
        accounts::AccountServerClient server(address);
        AppFixture app(&server);
        if (signUp) {
            app.press(QStringLiteral("Don't have an account?"));
            app.type(QStringLiteral("Name"), QStringLiteral("Rosa"));
        }
        app.type(QStringLiteral("Email Address"), freshEmail());
        app.type(QStringLiteral("Password"), password);
        app.press(signUp ? QStringLiteral("Sign Up") : QStringLiteral("Login"));

        // A pet page also ends this wait, so passing here does not yet prove a refusal. The two
        // checks below do: no success was written, and the form's own page is still on top.
        QVERIFY2(waitForAnswer(app, message), qPrintable(message));
        QVERIFY(app.console.empty());
        QVERIFY(signUp ? app.topIs<SignupPage>() : app.topIs<LoginPage>());
    }
};

QTEST_MAIN(TestGameWithAccountServer)
#include "tst_game_with_account_server.moc"
