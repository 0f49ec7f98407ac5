// SPDX-License-Identifier: MIT

// The client of the account server against the real server, which CTest
// starts (tests/server/account-server-fixture) in QUILLABEE_TEST_SERVER_DIR,
// and against listeners of this test's own where no real server can show a
// case: one that never answers, and one of a later version of the API.

#include "accounts/account_messages.h"
#include "accounts/account_server_client.h"
#include "tests/support/shared_account_server.h"
#include "tests/support/under_wine.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using accounts::AccountAnswer;
using accounts::AccountServerAddress;
using accounts::AccountServerClient;
namespace AccountMessages = accounts::AccountMessages;

namespace {

using SharedAccountServer::addressAt;
using SharedAccountServer::freshEmail;

AccountServerAddress realServer(bool trusted = true)
{
    return SharedAccountServer::address(trusted);
}

// Makes one request and waits for its answer.
class Exchange
{
public:
    explicit Exchange(AccountServerClient& client) : m_client(client) {}

    std::optional<AccountAnswer> signIn(const QString& email, const QString& password)
    {
        return wait([&](const QObject* receiver, accounts::AccountService::Reply reply) {
            m_client.signIn(email, password, receiver, std::move(reply));
        });
    }
    std::optional<AccountAnswer> signUp(const QString& name, const QString& email,
                                        const QString& password)
    {
        return wait([&](const QObject* receiver, accounts::AccountService::Reply reply) {
            m_client.registerAccount(name, email, password, receiver, std::move(reply));
        });
    }

private:
    template <typename Request> std::optional<AccountAnswer> wait(Request request)
    {
        QObject receiver;
        std::optional<AccountAnswer> answer;
        request(&receiver, [&answer](const AccountAnswer& given) { answer = given; });
        // Never from inside the call.
        if (answer)
            return AccountAnswer{false, QStringLiteral("answered from inside the call")};
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 60'000))
            return std::nullopt;
        return answer;
    }

    AccountServerClient& m_client;
};

// An HTTPS listener that gives every request the same answer, by default
// with the real server's certificate: a server of another version, or
// something that is not an account server at all.
class CannedServer
{
public:
    explicit CannedServer(QByteArray answer,
                          const QString& certificateFile = SharedAccountServer::file("server.pem"),
                          const QString& keyFile = SharedAccountServer::file("server-key.pem"))
        : m_answer(std::move(answer))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile certificate(certificateFile);
        QFile key(keyFile);
        if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            tls.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
            tls.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        }
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n") && !m_answered) {
                        m_answered = true;
                        socket->write(m_answer);
                        socket->flush();
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    int requestsSeen() const { return m_answered ? 1 : 0; }

private:
    QSslServer m_server;
    QByteArray m_answer;
    QByteArray m_request;
    bool m_answered = false;
};

QByteArray httpAnswer(int status, const QByteArray& headers, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\n" + headers +
           "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Certificates made with Debian's openssl for one case each, in a folder of
// their own: an authority the client is told to trust, and a server
// certificate (server.pem, server-key.pem) made as the case asks.
class TestCertificates
{
public:
    enum class Kind {
        SelfSigned,
        FromAnUntrustedAuthority,
        Expired,
        NotYetValid,
        ForAnotherName,
        ForClientsOnly,
    };

    explicit TestCertificates(Kind kind)
    {
        const QString key =
            QStringLiteral("-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes");
        m_made = run(QStringLiteral("req -x509 %1 -days 30 -subj /CN=Trusted -keyout ca-key.pem "
                                    "-out ca.pem -addext basicConstraints=critical,CA:TRUE "
                                    "-addext keyUsage=critical,keyCertSign")
                         .arg(key));
        if (kind == Kind::SelfSigned) {
            m_made = m_made && run(QStringLiteral("req -x509 %1 -days 30 -subj /CN=127.0.0.1 "
                                                  "-keyout server-key.pem -out server.pem "
                                                  "-addext subjectAltName=IP:127.0.0.1")
                                       .arg(key));
            return;
        }
        QString authority = QStringLiteral("ca");
        if (kind == Kind::FromAnUntrustedAuthority) {
            authority = QStringLiteral("other-ca");
            m_made = m_made && run(QStringLiteral("req -x509 %1 -days 30 -subj /CN=Untrusted "
                                                  "-keyout other-ca-key.pem -out other-ca.pem "
                                                  "-addext basicConstraints=critical,CA:TRUE "
                                                  "-addext keyUsage=critical,keyCertSign")
                                       .arg(key));
        }
        // Qt matches the common name as well as the alternative names.
        const QString host = kind == Kind::ForAnotherName ? QStringLiteral("accounts.example.org")
                                                          : QStringLiteral("127.0.0.1");
        const QString name =
            (kind == Kind::ForAnotherName ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host;
        const QString use = kind == Kind::ForClientsOnly ? QStringLiteral("clientAuth")
                                                         : QStringLiteral("serverAuth");
        write("server.ext", QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                                           "extendedKeyUsage=%2\n")
                                .arg(name, use));
        // `openssl ca` is the one command of OpenSSL 3.0 that takes any dates.
        write("ca.cnf", QStringLiteral("[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\n"
                                       "serial = serial\nnew_certs_dir = .\ndefault_md = sha256\n"
                                       "policy = any\n[any]\ncommonName = supplied\n"));
        write("index.txt", QString());
        QString dates = QStringLiteral("-days 30");
        if (kind == Kind::Expired)
            dates = QStringLiteral("-startdate 20200101000000Z -enddate 20200201000000Z");
        if (kind == Kind::NotYetValid)
            dates = QStringLiteral("-startdate 20990101000000Z -enddate 20990201000000Z");
        m_made = m_made &&
                 run(QStringLiteral("req %1 -subj /CN=%2 -keyout server-key.pem -out server.csr")
                         .arg(key, host)) &&
                 run(QStringLiteral("ca -batch -notext -config ca.cnf -create_serial -cert %1.pem "
                                    "-keyfile %1-key.pem -in server.csr -out server.pem "
                                    "-extfile server.ext %2")
                         .arg(authority, dates));
    }

    bool made() const { return m_made; }
    QString file(const QString& name) const { return m_folder.filePath(name); }

private:
    bool run(const QString& arguments)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(m_folder.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments.split(QLatin1Char(' ')));
        const bool ran = openssl.waitForFinished(60'000) &&
                         openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
        if (!ran)
            qWarning("openssl %s: %s", qPrintable(arguments), openssl.readAll().constData());
        return ran;
    }

    void write(const char* name, const QString& text)
    {
        QFile file(m_folder.filePath(QLatin1String(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir m_folder;
    bool m_made = false;
};

} // namespace

Q_DECLARE_METATYPE(TestCertificates::Kind)

class TestAccountServerClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(SharedAccountServer::port() != 0,
                 "QUILLABEE_TEST_SERVER_DIR does not hold a running server's port");
    }

    void addressFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: refused

        QTest::newRow("host") << "https://accounts.example.org"
                              << "https://accounts.example.org";
        QTest::newRow("host and port, a slash") << " https://127.0.0.1:8443/ "
                                                << "https://127.0.0.1:8443";
        QTest::newRow("IPv6") << "https://[::1]:8443"
                              << "https://[::1]:8443";
        QTest::newRow("plain http") << "http://accounts.example.org" << QString();
        QTest::newRow("no scheme") << "accounts.example.org" << QString();
        QTest::newRow("a path") << "https://example.org/accounts" << QString();
        QTest::newRow("a query") << "https://example.org/?a=b" << QString();
        QTest::newRow("a user") << "https://fox:secret@example.org" << QString();
        QTest::newRow("nothing") << "" << QString();
    }

    void addressFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto address = AccountServerAddress::fromText(text);
        const auto* parsed = std::get_if<AccountServerAddress>(&address);
        QCOMPARE(parsed != nullptr, !url.isEmpty());
        if (parsed)
            QCOMPARE(parsed->url.toString(), url);
        else
            QVERIFY(!std::get<QString>(address).isEmpty());
    }

    void authoritiesFile_unreadableOrEmpty_isRefused()
    {
        AccountServerAddress address = realServer(false);
        const std::optional<QString> missing =
            address.trustAuthoritiesIn(SharedAccountServer::file("no-such-file.pem"));
        QVERIFY(missing && missing->contains(QLatin1String("cannot be read")));
        const std::optional<QString> empty =
            address.trustAuthoritiesIn(SharedAccountServer::file("port"));
        QVERIFY(empty && empty->contains(QLatin1String("no certificate")));
        QVERIFY(address.extraAuthorities.isEmpty());
    }

    // What the real server answers, as the player reads it.
    void answers_data()
    {
        QTest::addColumn<QString>("before"); // a sign-up made first, with `password`
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");

        const QString email = freshEmail();
        const QString good = QStringLiteral("correct horse");
        QTest::newRow("sign-up") << QString() << true << "Rosa" << freshEmail() << good << true
                                 << AccountMessages::registered();
        const QString taken = freshEmail();
        QTest::newRow("sign-up, address taken")
            << taken << true << "Rosa" << taken.toUpper() << good << false
            << AccountMessages::alreadyRegistered();
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        QTest::newRow("sign-up, address looks like one taken")
            << QStringLiteral("ada%1@example.org").arg(stamp) << true << "Ada"
            << QStringLiteral("\u0430\u0501\u0430%1@example.org").arg(stamp) << good << false
            << AccountMessages::emailLooksLikeAnother();
        QTest::newRow("sign-up, short password")
            << QString() << true << "Rosa" << freshEmail() << "short" << false
            << AccountMessages::passwordTooShort();
        QTest::newRow("sign-up, no name") << QString() << true << "" << freshEmail() << good
                                          << false << AccountMessages::nameMissing();
        const QString known = freshEmail();
        QTest::newRow("sign-in") << known << false << "" << known << good << true
                                 << AccountMessages::signedIn();
        const QString guessed = freshEmail();
        QTest::newRow("sign-in, wrong password")
            << guessed << false << "" << guessed << "not the password" << false
            << AccountMessages::signInRefused();
        QTest::newRow("sign-in, unknown address") << QString() << false << "" << email << good
                                                  << false << AccountMessages::signInRefused();
        QTest::newRow("sign-in, nothing typed")
            << QString() << false << ""
            << ""
            << "" << false << AccountMessages::signInIncomplete();
    }

    void answers()
    {
        QFETCH(QString, before);
        QFETCH(bool, signUp);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(QString, message);

        AccountServerClient client(realServer());
        Exchange exchange(client);
        if (!before.isEmpty()) {
            const std::optional<AccountAnswer> made =
                exchange.signUp(QStringLiteral("First"), before, QStringLiteral("correct horse"));
            QVERIFY(made && made->accepted);
        }
        const std::optional<AccountAnswer> answer =
            signUp ? exchange.signUp(name, email, password) : exchange.signIn(email, password);
        QVERIFY(answer);
        QCOMPARE(answer->message, message);
        QCOMPARE(answer->accepted, accepted);
    }

    // Guesses at one account are slowed; while it waits, the right password
    // is turned away too, with the wait in the message.
    void guessing_isSlowedAndTheWaitIsShown()
    {
        AccountServerClient client(realServer());
        Exchange exchange(client);
        const QString email = freshEmail(QStringLiteral("guessed"));
        const QString password = QStringLiteral("correct horse");
        QVERIFY(exchange.signUp(QStringLiteral("Rosa"), email, password)->accepted);

        const QRegularExpression wait(QStringLiteral("wait (a|\\d+) (second|seconds|minutes)"));
        QString slowed;
        for (int guess = 0; guess < 20 && slowed.isEmpty(); ++guess) {
            const std::optional<AccountAnswer> answer =
                exchange.signIn(email, QStringLiteral("guess %1").arg(guess));
            QVERIFY(answer && !answer->accepted);
            if (answer->message != AccountMessages::signInRefused())
                slowed = answer->message;
        }
        QVERIFY2(wait.match(slowed).hasMatch(), qPrintable(slowed));
        // The waits grow; by the time the guesses were slowed the next one is
        // at least a second away, far longer than one request takes.
        const std::optional<AccountAnswer> right = exchange.signIn(email, password);
        QVERIFY(right && !right->accepted);
        QVERIFY2(wait.match(right->message).hasMatch(), qPrintable(right->message));
    }

    void untrustedCertificate_sendsNothingAndSaysSo()
    {
        if (runsUnderWine())
            QSKIP("Under Wine the prefix trusts the test's authority for every program");
        AccountServerClient client(realServer(false));
        const QString email = freshEmail();
        const std::optional<AccountAnswer> answer =
            Exchange(client).signUp(QStringLiteral("Rosa"), email, QStringLiteral("correct horse"));
        QVERIFY(answer && !answer->accepted);
        QCOMPARE(answer->message,
                 QStringLiteral("The account server %1 cannot be trusted: no authority this "
                                "computer trusts has signed its certificate, so nothing was sent. "
                                "For a server of your own, start the game with "
                                "--account-server-ca FILE, where FILE holds the certificate that "
                                "signed it.")
                     .arg(realServer().url.toDisplayString()));
        // The account was not made: the request never left.
        AccountServerClient trusting(realServer());
        QCOMPARE(Exchange(trusting).signIn(email, QStringLiteral("correct horse"))->message,
                 AccountMessages::signInRefused());
    }

    // Each fault of a server's certificate, as the player reads it. The client
    // trusts the case's own authority; nothing reaches the server.
    void refusedCertificate_namesTheCause_data()
    {
        QTest::addColumn<TestCertificates::Kind>("kind");
        QTest::addColumn<QString>("message"); // {server} for the server's address

        const QString authority = QStringLiteral(
            "The account server {server} cannot be trusted: no authority this computer trusts has "
            "signed its certificate, so nothing was sent. For a server of your own, start the "
            "game with --account-server-ca FILE, where FILE holds the certificate that signed "
            "it.");
        QTest::newRow("self-signed") << TestCertificates::Kind::SelfSigned << authority;
        QTest::newRow("from an untrusted authority")
            << TestCertificates::Kind::FromAnUntrustedAuthority << authority;
        QTest::newRow("expired") << TestCertificates::Kind::Expired
                                 << QStringLiteral("The account server {server} cannot be "
                                                   "trusted: its certificate has expired, so "
                                                   "nothing was sent. Check that this computer's "
                                                   "date is right, or ask whoever runs the server "
                                                   "to renew its certificate.");
        QTest::newRow("not valid yet")
            << TestCertificates::Kind::NotYetValid
            << QStringLiteral("The account server {server} cannot be trusted: its certificate is "
                              "not valid yet, so nothing was sent. Check that this computer's "
                              "date is right.");
        QTest::newRow("for another name")
            << TestCertificates::Kind::ForAnotherName
            << QStringLiteral("The account server {server} cannot be trusted: its certificate "
                              "was made for another server, so nothing was sent. Check the "
                              "address of the server.");
        QTest::newRow("for clients only")
            << TestCertificates::Kind::ForClientsOnly
            << QStringLiteral("The account server {server} cannot be trusted: its certificate "
                              "was refused (The supplied certificate is unsuitable for this "
                              "purpose), so nothing was sent.");
    }

    void refusedCertificate_namesTheCause()
    {
        QFETCH(TestCertificates::Kind, kind);
        QFETCH(QString, message);
        if (runsUnderWine())
            QSKIP("Wine's Schannel cannot load the key a listener of the test's own needs");
        const TestCertificates certificates(kind);
        QVERIFY(certificates.made());
        CannedServer canned(
            httpAnswer(200, "Quillabee-Api-Versions: 1\r\n", R"({"message":"Signed in."})"),
            certificates.file(QStringLiteral("server.pem")),
            certificates.file(QStringLiteral("server-key.pem")));
        AccountServerAddress address = addressAt(canned.port(), false);
        QCOMPARE(address.trustAuthoritiesIn(certificates.file(QStringLiteral("ca.pem"))),
                 std::nullopt);
        AccountServerClient client(address);
        const std::optional<AccountAnswer> given =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(given);
        QCOMPARE(given->message,
                 message.replace(QLatin1String("{server}"), address.url.toDisplayString()));
        QVERIFY(!given->accepted);
        QCOMPARE(canned.requestsSeen(), 0);
    }

    // Something at the address that speaks no TLS.
    void noTls_isNoSecureConnection()
    {
        if (runsUnderWine())
            QSKIP("Wine's Schannel waits for the rest of a handshake that never comes, until the "
                  "deadline");
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                socket->write(httpAnswer(400, "", "{}"));
                socket->flush();
            }
        });
        AccountServerClient client(addressAt(listener.serverPort()));
        const std::optional<AccountAnswer> given =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(given && !given->accepted);
        QCOMPARE(given->message,
                 QStringLiteral("No secure connection could be made to the account server %1, so "
                                "nothing was sent. Check its address, or try again later.")
                     .arg(addressAt(listener.serverPort()).url.toDisplayString()));
    }

    void serverDown_isUnreachable()
    {
        quint16 port = 0;
        {
            QTcpServer listener;
            QVERIFY(listener.listen(QHostAddress::LocalHost));
            port = listener.serverPort();
        }
        AccountServerClient client(addressAt(port));
        const std::optional<AccountAnswer> answer =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(answer && !answer->accepted);
        QCOMPARE(answer->message,
                 AccountMessages::serverUnreachable(addressAt(port).url.toDisplayString()));
    }

    void serverSilent_givesUpAtTheDeadline()
    {
        QTcpServer listener; // accepts, and never says a word
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        AccountServerClient client(addressAt(listener.serverPort()),
                                   std::chrono::milliseconds(300));
        const std::optional<AccountAnswer> answer =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(answer && !answer->accepted);
        QCOMPARE(answer->message, AccountMessages::serverTimedOut(
                                      addressAt(listener.serverPort()).url.toDisplayString()));
    }

    // Answers no real server of this version gives.
    void otherAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // with {server} for the server's address
        const QString server = QStringLiteral("{server}");

        const QByteArray refusal = R"({"error":"x","message":"Refused."})";
        QTest::newRow("a later API") << httpAnswer(404, "Quillabee-Api-Versions: 2, 3\r\n", refusal)
                                     << AccountMessages::serverTooNew(server);
        QTest::newRow("not an account server") << httpAnswer(200, "", R"({"message":"hello"})")
                                               << AccountMessages::serverNotUnderstood(server, 200);
        QTest::newRow("a redirect, not followed")
            << httpAnswer(
                   307,
                   "Quillabee-Api-Versions: 1\r\nLocation: https://127.0.0.1:1/v1/sessions\r\n",
                   refusal)
            << AccountMessages::serverNotUnderstood(server, 307);
        QTest::newRow("a fault") << httpAnswer(500, "Quillabee-Api-Versions: 1\r\n", refusal)
                                 << AccountMessages::serverNotUnderstood(server, 500);
        QTest::newRow("not JSON") << httpAnswer(401, "Quillabee-Api-Versions: 1\r\n", "<html>")
                                  << AccountMessages::serverNotUnderstood(server, 401);
        QTest::newRow("an answer too long to be one")
            << httpAnswer(200, "Quillabee-Api-Versions: 1\r\n",
                          R"({"message":")" + QByteArray(200 * 1024, 'a') + R"("})")
            << AccountMessages::serverNotUnderstood(server, 200);
        QTest::newRow("a refusal of this API")
            << httpAnswer(429, "Quillabee-Api-Versions: 1\r\nRetry-After: 60\r\n",
                          R"({"error":"too_many_attempts","message":"Wait a minute."})")
            << QStringLiteral("Wait a minute.");
    }

    void otherAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        if (runsUnderWine())
            QSKIP("Wine's Schannel cannot load the key a listener of the test's own needs");
        CannedServer canned(answer);
        AccountServerClient client(addressAt(canned.port()));
        const std::optional<AccountAnswer> given =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(given);
        QCOMPARE(given->message, expected.replace(QLatin1String("{server}"),
                                                  addressAt(canned.port()).url.toDisplayString()));
        QVERIFY(!given->accepted);
        QCOMPARE(canned.requestsSeen(), 1);
    }

    void receiverGone_getsNoAnswer_andTheClientGoesOn()
    {
        AccountServerClient client(realServer());
        bool called = false;
        {
            QObject receiver;
            client.signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"), &receiver,
                          [&called](const AccountAnswer&) { called = true; });
        }
        const std::optional<AccountAnswer> later =
            Exchange(client).signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"));
        QVERIFY(later);
        QTest::qWait(50);
        QVERIFY(!called);
    }

    void clientDestroyedWithARequestUnderWay_answersIt()
    {
        QObject receiver;
        std::optional<AccountAnswer> answer;
        {
            AccountServerClient client(realServer());
            client.signIn(QStringLiteral("fox@example.org"), QStringLiteral("secret12"), &receiver,
                          [&answer](const AccountAnswer& given) { answer = given; });
        }
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        QVERIFY(!answer->accepted);
    }
};

QTEST_GUILESS_MAIN(TestAccountServerClient)
#include "tst_account_server_client.moc"
