// SPDX-License-Identifier: MIT

#include "accounts/account_messages.h"
#include "server/server_messages.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
namespace AccountMessages = accounts::AccountMessages;
namespace ServerMessages = server::ServerMessages;

namespace {

// What a row needs done before its request is sent.
enum Setup {
    // prepare() does the work for AccountExists, AccountWaiting and AddressEmptied on the shared
    // server. HashingSaturated and StoreLocked need a server of their own, which answers() starts;
    // for those two, as for NoSetup, prepare() does nothing.
    NoSetup,
    // An account with existingEmail and existingPassword.
    AccountExists,
    // That account, after five failed sign-ins: it waits.
    AccountWaiting,
    // 127.0.0.2 has failed its whole bucket of sign-ins; the row's request
    // comes from there.
    AddressEmptied,
    // A server of its own with one worker, interactive hashes and no queue,
    // sent the request on several connections at once: one hashes, the rest
    // find no room.
    HashingSaturated,
    // Another program holds the account file's write lock for longer than
    // the server waits.
    StoreLocked,
};

// The AddressEmptied row uses up this address on the shared server, so tests that sign in there
// have to come from another one. On a server of its own a test may use it freely.
const QHostAddress otherClient(QStringLiteral("127.0.0.2"));

// 127.0.0.`n`: loopback, and an address of its own to the throttle.
QHostAddress loopback(int n)
{
    // `n` has to be from 0 to 255. With 300 the text is no IPv4 address and QHostAddress is null,
    // which is what the senders below take for "no address chosen".
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// For tests that start their own server; AccountServerTest::exchange does the same with the shared
// one. Each call opens a connection and drops it on return, so a test that needs several requests
// on one connection makes its own client. Nothing comes back if the connection fails. Without
// `from` the tests count on being 127.0.0.1.
std::optional<HttpReply> exchangeWith(const AccountServerFixture& server, const QByteArray& request,
                                      const QHostAddress& from = QHostAddress())
{
    HttpsClient client(server.authority());
    if (!client.connectTo(server.port(), from))
        return std::nullopt;
    return client.exchange(request);
}

QByteArray post(const QByteArray& path, const QByteArray& body)
{
    return HttpsClient::request("POST", path, body);
}

// Pointers to static functions, so they are called like plain ones. A call through a pointer
// cannot use default arguments, so each has to be given all of its parameters.
const auto signUp = &HttpsClient::signUpRequest;
const auto signIn = &HttpsClient::signInRequest;

QByteArray postJson(const QByteArray& path, const QJsonObject& body)
{
    return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Sends the current password along, since the request stands alone and carries no session. Leaving
// out new_password makes it a bad request, as one of the rows shows.
QByteArray changePassword(const QString& email, const QString& password, const QString& newPassword)
{
    return postJson("/v1/accounts/password", {{QStringLiteral("email"), email},
                                              {QStringLiteral("password"), password},
                                              {QStringLiteral("new_password"), newPassword}});
}

// A POST to a path of its own, with the password in the body; the address and password are checked
// as for a sign-in.
QByteArray deleteAccount(const QString& email, const QString& password)
{
    return postJson("/v1/accounts/deletion",
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

} // namespace

// Most tests share one server, whose accounts and failure counts live on from test to test. Each
// therefore uses mail addresses of its own, and client addresses whose counts nobody else has used
// up. Tests that need other options, another clock or exact counts start a separate server.
class AccountServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void signUpsOfOneAddressAtOnce();
    void answerToHead_hasNoBody_soTheNextAnswerIsReadWhole();
    void unclearFramingIsRefusedAndClosed_data();
    void unclearFramingIsRefusedAndClosed();
    void signInsWaitAfterFailures_data();
    void signInsWaitAfterFailures();
    void strangersFailures_slowNoOwnerOnAnotherAddress();
    void accountCeiling_overAFewAddresses();
    void signUpsPerAddress_data();
    void signUpsPerAddress();
    void takenAddress_costsNoHash_data();
    void takenAddress_costsNoHash();
    void logNamesNoSecret();
    void changedThenDeleted_signsInOnlyAsItShould();
    void resetRequests_answerEveryAddressAlike();

private:
    std::optional<HttpReply> exchange(const QByteArray& request,
                                      const QHostAddress& from = QHostAddress());
    void prepare(Setup setup, const QString& email, const QString& password);

    // Started once by initTestCase and kept until the test object goes, since a start for each of
    // the many rows would be slow.
    std::unique_ptr<AccountServerFixture> m_server;
};

void AccountServerTest::initTestCase()
{
    m_server = std::make_unique<AccountServerFixture>();
    QVERIFY2(m_server->isRunning(), "the account server did not start");
}

std::optional<HttpReply> AccountServerTest::exchange(const QByteArray& request,
                                                     const QHostAddress& from)
{
    HttpsClient client(m_server->authority());
    if (!client.connectTo(m_server->port(), from))
        return std::nullopt;
    return client.exchange(request);
}

// A failed check returns from this function only, so the caller has to ask currentTestFailed()
// before it goes on.
void AccountServerTest::prepare(Setup setup, const QString& email, const QString& password)
{
    if (setup == AccountExists || setup == AccountWaiting) {
        // 201 also proves that the address was new, so no two rows on the shared server may name
        // the same existingEmail.
        const auto made = exchange(signUp(email, password));
        QVERIFY(made);
        QCOMPARE(made->status, 201);
    }
    if (setup == AccountWaiting) {
        // From the default address, as the row's own request will be: failures are counted for the
        // pair of client and account, and a wait earned elsewhere would not hold that request up.
        HttpsClient client(m_server->authority());
        QVERIFY(client.connectTo(m_server->port()));
        // Each of the five is still answered 401, as the free failures are. The wait begins with
        // the next try, and that is the row's request.
        for (int i = 0; i < 5; ++i) {
            const auto refused = client.exchange(signIn(email, QStringLiteral("not the password")));
            QVERIFY(refused);
            QCOMPARE(refused->status, 401);
        }
    }
    if (setup == AddressEmptied) {
        HttpsClient client(m_server->authority());
        QVERIFY(client.connectTo(m_server->port(), otherClient));
        // A hundred different mail addresses with one failure each, so no single pair comes near
        // its five free failures. What fills up is the count for the client address alone, and the
        // hundredth is still answered 401.
        for (int i = 0; i < 100; ++i) {
            const auto refused = client.exchange(signIn(
                QStringLiteral("guess%1@bucket.example").arg(i), QStringLiteral("guessing")));
            QVERIFY(refused);
            QCOMPARE(refused->status, 401);
        }
    }
}

void AccountServerTest::answers_data()
{
    // The Setup value travels as an int, because the enum is not registered as a type for test
    // data; answers() casts it back.
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("existingEmail");
    QTest::addColumn<QString>("existingPassword");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // empty: a success
    QTest::addColumn<QString>("message");  // of a success or a refusal
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value"); // of Retry-After: the most it may say

    const QString none;
    const QString password = QStringLiteral("correct horse");
    const QByteArray noHeader;

    // A 200 with neither error nor message is how answers() knows the health check, whose body is
    // {"status": "ok"} and not a message.
    QTest::newRow("health") << int(NoSetup) << none << none
                            << HttpsClient::request("GET", "/v1/health") << 200 << QByteArray()
                            << QString() << noHeader << QByteArray();
    QTest::newRow("health, with a query")
        << int(NoSetup) << none << none << HttpsClient::request("GET", "/v1/health?probe=1") << 200
        << QByteArray() << QString() << noHeader << QByteArray();
    QTest::newRow("sign-up") << int(NoSetup) << none << none
                             << signUp(QStringLiteral("new@table.example"), password) << 201
                             << QByteArray() << AccountMessages::registered() << noHeader
                             << QByteArray();
    QTest::newRow("sign-up, JSON in UTF-8 said so")
        << int(NoSetup) << none << none
        << HttpsClient::request(
               "POST", "/v1/accounts",
               HttpsClient::signUpBody(QStringLiteral("utf8@table.example"), password),
               "application/json; charset=utf-8")
        << 201 << QByteArray() << AccountMessages::registered() << noHeader << QByteArray();
    QTest::newRow("sign-in") << int(AccountExists) << QStringLiteral("in@table.example") << password
                             << signIn(QStringLiteral("in@table.example"), password) << 200
                             << QByteArray() << AccountMessages::signedIn() << noHeader
                             << QByteArray();

    QTest::newRow("400: not JSON")
        << int(NoSetup) << none << none << post("/v1/accounts", "name=Ada") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("400: a JSON array")
        << int(NoSetup) << none << none << post("/v1/sessions", "[\"a@b.example\", \"pw\"]") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("400: a field missing")
        << int(NoSetup) << none << none
        << post("/v1/accounts", R"({"name": "Ada", "email": "missing@table.example"})") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("400: a field not a string")
        << int(NoSetup) << none << none
        << post("/v1/sessions", R"({"email": "number@table.example", "password": 12345678})") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    // The byte 0xff occurs nowhere in valid UTF-8. A \x escape takes in every hexadecimal digit
    // after it, and stops here because the @ is none; a letter from a to f in its place would
    // change the byte.
    QTest::newRow("400: broken UTF-8")
        << int(NoSetup) << none << none
        << post("/v1/sessions", "{\"email\": \"a\xff@table.example\", \"password\": \"pw\"}") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("400: password too short")
        << int(NoSetup) << none << none << signUp(QStringLiteral("short@table.example"), "seven")
        << 400 << QByteArray("input_refused") << AccountMessages::passwordTooShort() << noHeader
        << QByteArray();
    QTest::newRow("400: address without a domain")
        << int(NoSetup) << none << none << signUp(QStringLiteral("nobody"), password) << 400
        << QByteArray("input_refused") << AccountMessages::emailMalformed() << noHeader
        << QByteArray();
    // Expected as input_refused and not bad_request: the shape of the request is right, and only
    // its content is turned down.
    QTest::newRow("400: sign-in without a password")
        << int(NoSetup) << none << none << signIn(QStringLiteral("empty@table.example"), none)
        << 400 << QByteArray("input_refused") << AccountMessages::signInIncomplete() << noHeader
        << QByteArray();
    QTest::newRow("400: not HTTP")
        << int(NoSetup) << none << none << QByteArray("HELLO THERE\r\n\r\n") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("401: wrong password")
        << int(AccountExists) << QStringLiteral("wrong@table.example") << password
        << signIn(QStringLiteral("wrong@table.example"), QStringLiteral("battery staple")) << 401
        << QByteArray("sign_in_refused") << AccountMessages::signInRefused() << noHeader
        << QByteArray();
    QTest::newRow("401: unknown address")
        << int(NoSetup) << none << none
        << signIn(QStringLiteral("unknown@table.example"), QStringLiteral("battery staple")) << 401
        << QByteArray("sign_in_refused") << AccountMessages::signInRefused() << noHeader
        << QByteArray();
    QTest::newRow("404: no such path")
        << int(NoSetup) << none << none << HttpsClient::request("GET", "/v1/nothing") << 404
        << QByteArray("not_found") << ServerMessages::notFound() << noHeader << QByteArray();
    QTest::newRow("404: a version this server does not speak")
        << int(NoSetup) << none << none << HttpsClient::request("GET", "/v2/health") << 404
        << QByteArray("not_found") << ServerMessages::notFound() << noHeader << QByteArray();
    QTest::newRow("405: GET of accounts")
        << int(NoSetup) << none << none << HttpsClient::request("GET", "/v1/accounts") << 405
        << QByteArray("method_not_allowed") << ServerMessages::methodNotAllowed()
        << QByteArray("allow") << QByteArray("POST");
    QTest::newRow("405: POST of health")
        << int(NoSetup) << none << none << post("/v1/health", "{}") << 405
        << QByteArray("method_not_allowed") << ServerMessages::methodNotAllowed()
        << QByteArray("allow") << QByteArray("GET");
    // Capitals make no new address: this is the same account and email_taken. The row after it, in
    // Greek letters, is another address that only looks the same, and is told so with an error of
    // its own.
    QTest::newRow("409: address taken")
        << int(AccountExists) << QStringLiteral("taken@table.example") << password
        << signUp(QStringLiteral("Taken@Table.example"), password) << 409
        << QByteArray("email_taken") << AccountMessages::alreadyRegistered() << noHeader
        << QByteArray();
    QTest::newRow("409: address looks like an account's")
        << int(AccountExists) << QStringLiteral("ova@table.example") << password
        << signUp(u"\u03BF\u03BD\u03B1@table.example"_qs, password) << 409
        << QByteArray("email_looks_alike") << AccountMessages::emailLooksLikeAnother() << noHeader
        << QByteArray();
    // The last argument leaves out the length, so the body can only come in chunks. The server
    // asks for a length and does not read on to find the end.
    QTest::newRow("411: chunked, no length")
        << int(NoSetup) << none << none
        << HttpsClient::request(
               "POST", "/v1/accounts",
               HttpsClient::signUpBody(QStringLiteral("chunked@table.example"), password),
               "application/json", false)
        << 411 << QByteArray("length_required") << ServerMessages::lengthRequired() << noHeader
        << QByteArray();
    // Only the head is sent, and the million bytes it promises never come. A server that waited
    // for them before it answered would leave this row without a reply.
    QTest::newRow("413: said to be over 64 KiB, answered before the body")
        << int(NoSetup) << none << none
        << QByteArray("POST /v1/accounts HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n")
        << 413 << QByteArray("body_too_large") << ServerMessages::bodyTooLarge() << noHeader
        << QByteArray();
    // The 65,536 letters are the limit by themselves; the 12 characters of JSON around them bring
    // the body to 65,548, just over it. Here the whole body is sent, unlike in the row above.
    QTest::newRow("413: over 64 KiB, sent whole")
        << int(NoSetup) << none << none
        << post("/v1/accounts", R"({"name": ")" + QByteArray(64 * 1024, 'a') + R"("})") << 413
        << QByteArray("body_too_large") << ServerMessages::bodyTooLarge() << noHeader
        << QByteArray();
    QTest::newRow("415: text") << int(NoSetup) << none << none
                               << HttpsClient::request(
                                      "POST", "/v1/sessions",
                                      HttpsClient::signInBody(QStringLiteral("text@table.example"),
                                                              password),
                                      "text/plain")
                               << 415 << QByteArray("unsupported_media_type")
                               << ServerMessages::unsupportedMediaType() << noHeader
                               << QByteArray();
    QTest::newRow("415: no type") << int(NoSetup) << none << none
                                  << HttpsClient::request(
                                         "POST", "/v1/sessions",
                                         HttpsClient::signInBody(
                                             QStringLiteral("none@table.example"), password),
                                         QByteArray())
                                  << 415 << QByteArray("unsupported_media_type")
                                  << ServerMessages::unsupportedMediaType() << noHeader
                                  << QByteArray();
    QTest::newRow("415: JSON in another charset")
        << int(NoSetup) << none << none
        << HttpsClient::request(
               "POST", "/v1/sessions",
               HttpsClient::signInBody(QStringLiteral("latin@table.example"), password),
               "application/json; charset=iso-8859-1")
        << 415 << QByteArray("unsupported_media_type") << ServerMessages::unsupportedMediaType()
        << noHeader << QByteArray();
    // The first wait after five failures is one second, so both the message and the most that
    // Retry-After may say can be given exactly.
    QTest::newRow("429: the account waits, the right password too")
        << int(AccountWaiting) << QStringLiteral("waits@table.example") << password
        << signIn(QStringLiteral("waits@table.example"), password) << 429
        << QByteArray("too_many_attempts") << ServerMessages::tooManyAttempts(1s)
        << QByteArray("retry-after") << QByteArray("1");
    // No message is given, because its text names the seconds left and those depend on how long
    // the row took. answers() then only asks that there is one, and that Retry-After lies from 1
    // to 36.
    QTest::newRow("429: the address has failed too often")
        << int(AddressEmptied) << none << none
        << signIn(QStringLiteral("fresh@table.example"), password) << 429
        << QByteArray("too_many_attempts") << QString() << QByteArray("retry-after")
        << QByteArray("36");
    // The 9,000 letters of padding alone are more than 8 KiB, which is 8,192 bytes, so the length
    // of the other headers does not matter.
    QTest::newRow("431: headers over 8 KiB")
        << int(NoSetup) << none << none
        << QByteArray("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                      QByteArray(9000, 'p') + "\r\n\r\n")
        << 431 << QByteArray("headers_too_large") << ServerMessages::headersTooLarge() << noHeader
        << QByteArray();
    // Four of these go out at once. The row describes the ones turned away, and answers() picks
    // such a reply out of the four.
    QTest::newRow("503: every hashing slot taken")
        << int(HashingSaturated) << none << none
        << signUp(QStringLiteral("saturated@table.example"), password) << 503 << QByteArray("busy")
        << ServerMessages::busy() << QByteArray("retry-after") << QByteArray("1");
    QTest::newRow("503: the store cannot be used")
        << int(StoreLocked) << none << none
        << signUp(QStringLiteral("locked@table.example"), password) << 503
        << QByteArray("unavailable") << ServerMessages::unavailable() << QByteArray("retry-after")
        << QByteArray("10");

    const QString newPassword = QStringLiteral("a new password");
    QTest::newRow("password changed")
        << int(AccountExists) << QStringLiteral("change@table.example") << password
        << changePassword(QStringLiteral("Change@table.example"), password, newPassword) << 200
        << QByteArray() << AccountMessages::passwordChanged() << noHeader << QByteArray();
    QTest::newRow("password change, 401: the current one wrong")
        << int(AccountExists) << QStringLiteral("change-wrong@table.example") << password
        << changePassword(QStringLiteral("change-wrong@table.example"), newPassword, newPassword)
        << 401 << QByteArray("sign_in_refused") << AccountMessages::signInRefused() << noHeader
        << QByteArray();
    QTest::newRow("password change, 401: unknown address")
        << int(NoSetup) << none << none
        << changePassword(QStringLiteral("change-nobody@table.example"), password, newPassword)
        << 401 << QByteArray("sign_in_refused") << AccountMessages::signInRefused() << noHeader
        << QByteArray();
    QTest::newRow("password change, 400: the new one too short")
        << int(AccountExists) << QStringLiteral("change-short@table.example") << password
        << changePassword(QStringLiteral("change-short@table.example"), password,
                          QStringLiteral("short"))
        << 400 << QByteArray("input_refused") << AccountMessages::passwordTooShort() << noHeader
        << QByteArray();
    // No account is needed: a field is absent, so the request is turned down as malformed.
    QTest::newRow("password change, 400: no new one")
        << int(NoSetup) << none << none
        << post("/v1/accounts/password", R"({"email":"a@table.example","password":"x"})") << 400
        << QByteArray("bad_request") << ServerMessages::badRequest() << noHeader << QByteArray();
    QTest::newRow("password change, 405: GET")
        << int(NoSetup) << none << none << HttpsClient::request("GET", "/v1/accounts/password")
        << 405 << QByteArray("method_not_allowed") << ServerMessages::methodNotAllowed()
        << QByteArray("allow") << QByteArray("POST");
    // The wait earned by failed sign-ins holds for a password change as well, and for a deletion
    // further down. Otherwise either request could be used to go on guessing past it.
    QTest::newRow("password change, 429: the account waits, the right password too")
        << int(AccountWaiting) << QStringLiteral("change-waits@table.example") << password
        << changePassword(QStringLiteral("change-waits@table.example"), password, newPassword)
        << 429 << QByteArray("too_many_attempts") << QString() << QByteArray("retry-after")
        << QByteArray("1");
    QTest::newRow("account deleted")
        << int(AccountExists) << QStringLiteral("delete@table.example") << password
        << deleteAccount(QStringLiteral("delete@table.example"), password) << 200 << QByteArray()
        << AccountMessages::accountDeleted() << noHeader << QByteArray();
    QTest::newRow("deletion, 401: wrong password")
        << int(AccountExists) << QStringLiteral("delete-wrong@table.example") << password
        << deleteAccount(QStringLiteral("delete-wrong@table.example"), newPassword) << 401
        << QByteArray("sign_in_refused") << AccountMessages::signInRefused() << noHeader
        << QByteArray();
    QTest::newRow("deletion, 429: the account waits")
        << int(AccountWaiting) << QStringLiteral("delete-waits@table.example") << password
        << deleteAccount(QStringLiteral("delete-waits@table.example"), password) << 429
        << QByteArray("too_many_attempts") << QString() << QByteArray("retry-after")
        << QByteArray("1");
    // The shared server is started without any mail options, which is what turns resets off. The
    // account exists, so the answer cannot be put down to an unknown address.
    QTest::newRow("reset request, 501: this server sends no mail")
        << int(AccountExists) << QStringLiteral("reset-off@table.example") << password
        << postJson("/v1/password-resets",
                    {{QStringLiteral("email"), QStringLiteral("reset-off@table.example")}})
        << 501 << QByteArray("resets_off") << ServerMessages::resetsOff() << noHeader
        << QByteArray();
    QTest::newRow("reset completion, 501: this server sends no mail")
        << int(NoSetup) << none << none
        << postJson("/v1/password-resets/complete",
                    {{QStringLiteral("token"), QString(43, QLatin1Char('A'))},
                     {QStringLiteral("new_password"), newPassword}})
        << 501 << QByteArray("resets_off") << ServerMessages::resetsOff() << noHeader
        << QByteArray();
}

void AccountServerTest::answers()
{
    QFETCH(int, setup);
    QFETCH(QString, existingEmail);
    QFETCH(QString, existingPassword);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(QString, message);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);

    // The rows are spread over three ways of sending: a saturated server, one with its store
    // locked, or the shared one. All of them leave their answer in `reply`, and the checks after
    // that are common.
    prepare(Setup(setup), existingEmail, existingPassword);
    // Without this, a row whose setup failed would go on and report a wrong status that says
    // nothing of the cause.
    if (QTest::currentTestFailed())
        return;

    std::optional<HttpReply> reply;
    if (setup == HashingSaturated) {
        // One worker and a queue of length 0 leave room for a single hash at a time, and the
        // interactive limits make that hash last long enough for the other requests to meet it.
        AccountServerFixture slow({QStringLiteral("--hash-workers"), QStringLiteral("1"),
                                   QStringLiteral("--queue-length"), QStringLiteral("0"),
                                   QStringLiteral("--password-hash-limits"),
                                   QStringLiteral("interactive")});
        QVERIFY(slow.isRunning());
        std::vector<std::unique_ptr<HttpsClient>> clients;
        // All four connect before any of them sends, so the time for the handshakes does not
        // spread the requests out.
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<HttpsClient>(slow.authority()));
            QVERIFY(clients.back()->connectTo(slow.port()));
        }
        // Sent in one go, before any answer is read: reading in between would let each hash finish
        // before the next request arrived.
        for (const auto& client : clients)
            QVERIFY(client->send(request));
        // Every client has to get some answer, but only a 503 is kept. If none was turned away,
        // `reply` stays empty and the row fails with "no answer".
        for (const auto& client : clients) {
            auto answer = client->readReply();
            QVERIFY(answer);
            if (answer->status == 503)
                reply = answer;
        }
    } else if (setup == StoreLocked) {
        // A server of its own, whose wait for the lock is a fifth of the
        // usual, so that the test does not wait the whole of it out.
        AccountServerFixture locked({}, 0.2);
        QVERIFY(locked.isRunning());
        sqlite3* database = nullptr;
        // Without SQLITE_OPEN_CREATE a wrong path is an error here; with it, SQLite would make an
        // empty file and lock that, and the server would never notice.
        QCOMPARE(sqlite3_open_v2(locked.databasePath().toUtf8().constData(), &database,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // IMMEDIATE takes the write lock at once. A plain BEGIN takes none until the first
        // statement, and the server could go on writing.
        QCOMPARE(sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        reply = exchangeWith(locked, request);
        // The lock is let go and the handle closed before any check on the reply, since a failing
        // check leaves the function at once.
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        // The player is told nothing of the server's own folders; whoever
        // runs it reads where the file is in the log.
        QVERIFY(reply);
        // The same folder has to be absent from the answer and present in the log, so the detail
        // is kept from the one and not lost to the other.
        QVERIFY(!reply->body.contains(locked.folder().toUtf8()));
        QVERIFY(locked.log().contains("account store unavailable"));
        QVERIFY(locked.log().contains(locked.folder().toUtf8()));
    } else {
        reply = exchange(request, setup == AddressEmptied ? otherClient : QHostAddress());
    }

    QVERIFY2(reply, "no answer");
    QCOMPARE(reply->status, status);
    // Asked of every answer, even those to something that was not HTTP or that named no known
    // path, so a client can parse whatever it gets and always learns which versions are spoken.
    QCOMPARE(reply->headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(reply->headers.value("quillabee-api-versions"), QByteArray("1"));
    const QJsonObject body = reply->json();
    if (error.isEmpty()) {
        // Only the health check is a 200 without a message; a sign-up has status 201. The whole
        // body is compared, so an added field fails the row.
        if (status == 200 && message.isEmpty())
            QCOMPARE(body, QJsonObject({{QStringLiteral("status"), QStringLiteral("ok")}}));
        else
            QCOMPARE(body, QJsonObject({{QStringLiteral("message"), message}}));
    } else {
        QCOMPARE(body.value(QStringLiteral("error")).toString().toUtf8(), error);
        // A row leaves the message empty when its wording depends on the time left. Some text for
        // the player must still be there.
        if (!message.isEmpty())
            QCOMPARE(body.value(QStringLiteral("message")).toString(), message);
        else
            QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
        // The number of keys is checked so that nothing else slips into a refusal: `error` and
        // `message`, and for a 404 `api_versions` as a third.
        const QStringList keys = body.keys();
        if (status == 404) {
            QCOMPARE(body.value(QStringLiteral("api_versions")).toArray(), QJsonArray({1}));
            QCOMPARE(keys.size(), 3);
        } else {
            QCOMPARE(keys.size(), 2);
        }
    }
    // Time passes between the setup and the request, so this header is held to a range: with a
    // value of 36, anything from 1 to 36 will do. toInt() gives 0 for an absent header or one that
    // is not a number, and that fails as well.
    if (header == "retry-after") {
        const int seconds = reply->headers.value(header).toInt();
        QVERIFY2(seconds >= 1 && seconds <= value.toInt(), reply->headers.value(header));
    } else if (!header.isEmpty()) {
        QCOMPARE(reply->headers.value(header), value);
    } else {
        // The other way round: an answer that does not ask the client to wait must not say for how
        // long.
        QVERIFY(!reply->headers.contains("retry-after"));
    }
}

// The store decides between sign-ups of one address, however many come at
// once: exactly one is made.
void AccountServerTest::signUpsOfOneAddressAtOnce()
{
    // Twenty connections are set up beforehand, so that what runs at once is the sign-ups and not
    // the handshakes.
    std::vector<std::unique_ptr<HttpsClient>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<HttpsClient>(m_server->authority()));
        QVERIFY(clients.back()->connectTo(m_server->port()));
    }
    const QByteArray request =
        signUp(QStringLiteral("race@example.org"), QStringLiteral("correct horse"));
    const QMap<QByteArray, int> answers = answersAtOnce(clients, QList<QByteArray>(20, request));
    // The map has to match as a whole: 1 + 19 accounts for all 20, so a second 201, a 503 or a
    // lost answer would each show up as a difference.
    QCOMPARE(answers, (QMap<QByteArray, int>{{"201", 1}, {"409 email_taken", 19}}));
}

// HTTP never sends a body after the head of an answer to HEAD: one there
// would be read as the start of the next answer on the connection.
void AccountServerTest::answerToHead_hasNoBody_soTheNextAnswerIsReadWhole()
{
    HttpsClient client(m_server->authority());
    QVERIFY(client.connectTo(m_server->port()));
    // Both requests go out together on one connection, so the answer to GET follows straight after
    // the head of the first answer, and a stray body would sit between them.
    QVERIFY(client.send(HttpsClient::request("HEAD", "/v1/health") +
                        HttpsClient::request("GET", "/v1/health")));
    const auto head = client.readReply(60'000, true);
    QVERIFY(head);
    // The path takes GET alone, so HEAD is refused with a 405 as any other method is; that answer
    // would have a body if it were not for HEAD.
    QCOMPARE(head->status, 405);
    // The length still tells how long the body would have been, as HTTP allows for HEAD. It is
    // more than 0, so this answer is one whose body really had to be held back.
    QVERIFY(head->headers.value("content-length").toInt() > 0);
    const auto get = client.readReply();
    QVERIFY(get);
    // Status and JSON are read whole from where the head ended, which shows that no byte of a body
    // came between.
    QCOMPARE(get->status, 200);
    QCOMPARE(get->json().value(QStringLiteral("status")), QStringLiteral("ok"));
}

void AccountServerTest::unclearFramingIsRefusedAndClosed_data()
{
    QTest::addColumn<QByteArray>("request"); // each followed by `hidden`
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // The health check keeps its connection open whatever body it was sent,
    // so a request that the server read as framed some other way would be
    // followed by an answer to the hidden one.
    const QByteArray health = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Hides the signUp() helper inside this function: here the name is a piece of a request head.
    const QByteArray signUp = "POST /v1/accounts HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\n";
    // A complete chunked body: a chunk of 2 bytes, {}, then the chunk of length 0 and the empty
    // line that end it. Rows that add it are well framed when read as chunked, so they are refused
    // for their headers and not for a broken body.
    const QByteArray chunked = "2\r\n{}\r\n0\r\n\r\n";
    const QByteArray badRequest = "bad_request";

    QTest::newRow("a transfer coding not chunked, no length")
        << signUp + "Transfer-Encoding: gzip\r\n\r\n"
        << 400 << badRequest;
    QTest::newRow("a transfer coding not chunked, to the health check")
        << health + "Transfer-Encoding: gzip\r\n\r\n"
        << 400 << badRequest;
    QTest::newRow("identity") << health + "Transfer-Encoding: identity\r\n\r\n"
                              << 400 << badRequest;
    QTest::newRow("chunked, then another coding")
        << health + "Transfer-Encoding: chunked, identity\r\n\r\n"
        << 400 << badRequest;
    QTest::newRow("another coding, then chunked")
        << health + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked << 400 << badRequest;
    QTest::newRow("Transfer-Encoding twice")
        << health + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked << 400
        << badRequest;
    QTest::newRow("a transfer coding and a length")
        << health + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}" << 400 << badRequest;
    QTest::newRow("a length and chunked")
        << health + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked << 400
        << badRequest;
    QTest::newRow("chunked and a length")
        << health + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n" + chunked << 400
        << badRequest;
    // Refused although the two agree: the rule is one length header, and not one value.
    QTest::newRow("the same length twice")
        << health + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" << 400 << badRequest;
    // With a length of 2 the body is {} and the hidden request stands by itself; with 60 the body
    // would take in 58 of that request's 59 bytes. Two readers that each picked another header
    // would disagree on where the next request starts.
    QTest::newRow("two lengths") << health + "Content-Length: 2\r\nContent-Length: 60\r\n\r\n{}"
                                 << 400 << badRequest;
    QTest::newRow("a length as a list")
        << health + "Content-Length: 2, 2\r\n\r\n{}" << 400 << badRequest;
    // Nothing is unclear about this framing; the version alone gets it refused, and the next row
    // shows that asking to be kept alive changes nothing.
    QTest::newRow("HTTP/1.0") << QByteArray("GET /v1/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
                              << 400 << badRequest;
    QTest::newRow("HTTP/1.0, kept alive")
        << QByteArray("GET /v1/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                      "\r\n")
        << 400 << badRequest;
    QTest::newRow("HTTP/1.2") << QByteArray("GET /v1/health HTTP/1.2\r\nHost: 127.0.0.1\r\n\r\n")
                              << 400 << badRequest;
    // No length and no coding is no body, as HTTP has it; but a client that
    // is told a length was needed may have sent one anyway.
    QTest::newRow("a sign-up without a length, with a body")
        << signUp + "\r\n"
        << 411 << QByteArray("length_required");
}

// A request whose end is not said plainly is answered, with Connection:
// close, and its connection closed: whatever came after it, in what might
// have been its body, is never read as a request, which a server in front
// that reads the framing otherwise would let through unseen.
void AccountServerTest::unclearFramingIsRefusedAndClosed()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    // The path appears nowhere else in the requests, so finding it in the log can only mean that
    // the server read this as a request of its own.
    const QByteArray hidden = "GET /v1/hidden-second-request HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // The rows share one server and its log, so only what is written from here on is searched.
    const qsizetype logged = m_server->log().size();
    HttpsClient client(m_server->authority());
    QVERIFY(client.connectTo(m_server->port()));
    // Sent as one piece, so the hidden request is already with the server, or on its way, when the
    // refusal is decided.
    const auto reply = client.exchange(request + hidden);
    QVERIFY2(reply, "no answer");
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->json().value(QStringLiteral("error")).toString().toUtf8(), error);
    QCOMPARE(reply->headers.value("connection"), QByteArray("close"));
    // The header is only a promise; this waits for the connection really to end. It also has to
    // come before the next check: once closed, nothing more can arrive, so "no second answer" is
    // final.
    QVERIFY2(client.waitUntilClosed(20'000), "kept open");
    QVERIFY2(!client.hasReply(), "a second answer");
    // Catches what the client cannot see: a hidden request that was carried out, but whose answer
    // was lost in the closing.
    QVERIFY(!m_server->log().mid(logged).contains("hidden-second-request"));
}

void AccountServerTest::signInsWaitAfterFailures_data()
{
    QTest::addColumn<bool>("accountExists");
    QTest::newRow("an account") << true;
    QTest::newRow("an address without an account") << false;
}

// On the real server: five free failures, then a wait that the right
// password does not shorten, then a wait twice as long; an address without
// an account waits exactly alike. Its clock runs four times as fast, so the
// seconds it names pass in quarters.
void AccountServerTest::signInsWaitAfterFailures()
{
    // The flag changes only the address used, whether it is signed up first, and the last status.
    // All answers in between have to be equal, or the waits would tell which addresses have an
    // account.
    QFETCH(bool, accountExists);
    const double timeScale = 0.25;
    // A server of its own, because the scale holds for its whole clock and the waits are to start
    // from no failures at all.
    AccountServerFixture server({}, timeScale);
    QVERIFY(server.isRunning());
    const QString email = accountExists ? QStringLiteral("guarded@example.org")
                                        : QStringLiteral("nobody-here@example.org");
    const QString password = QStringLiteral("correct horse");
    const QString wrong = QStringLiteral("wrong horse");
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    if (accountExists)
        QCOMPARE(client.exchange(signUp(email, password))->status, 201);

    for (int i = 0; i < 5; ++i)
        QCOMPARE(client.exchange(signIn(email, wrong))->status, 401);
    // The right password, and still 429: the wait is looked at before the password, so an answer
    // in this time does not tell whether a guess was right.
    auto waiting = client.exchange(signIn(email, password));
    QCOMPARE(waiting->status, 429);
    QCOMPARE(waiting->headers.value("retry-after"), QByteArray("1"));

    // 1.1 seconds of the server's clock are 275 ms here: the wait of one second and a tenth to
    // spare.
    QTest::qWait(int(1100 * timeScale));
    // Let through again, and so judged on its password. This sixth failure is what doubles the
    // next wait to 2.
    QCOMPARE(client.exchange(signIn(email, wrong))->status, 401);
    waiting = client.exchange(signIn(email, password));
    QCOMPARE(waiting->status, 429);
    QCOMPARE(waiting->headers.value("retry-after"), QByteArray("2"));

    // 2.1 seconds of the server's clock, 525 ms here, to outlast the second wait.
    QTest::qWait(int(2100 * timeScale));
    const auto last = client.exchange(signIn(email, password));
    // The wait is over for both rows. The right password signs in where there is an account, and
    // where there is none the answer is the plain 401 again.
    QCOMPARE(last->status, accountExists ? 200 : 401);
}

// A stranger who knows the owner's address fails from 127.0.0.5 until that
// pair waits; the owner, from 127.0.0.1, signs in at once, and the stranger
// still waits, the right password too.
void AccountServerTest::strangersFailures_slowNoOwnerOnAnotherAddress()
{
    const QString email = QStringLiteral("owner@stranger.example");
    const QString password = QStringLiteral("correct horse");
    QCOMPARE(exchange(signUp(email, password))->status, 201);

    // One connection for all of the stranger's tries, so that they count for the same client
    // address.
    HttpsClient stranger(m_server->authority());
    // Not 127.0.0.2, whose bucket another test empties.
    QVERIFY(stranger.connectTo(m_server->port(), loopback(5)));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(stranger.exchange(signIn(email, QStringLiteral("guess %1").arg(i)))->status, 401);
    // Even the right password is held up, so this is the wait and not one more refusal.
    QCOMPARE(stranger.exchange(signIn(email, password))->status, 429);

    // From the default address, right after the stranger was told to wait: what counts is the pair
    // of client and account, so this pair has no failures yet.
    const auto owner = exchange(signIn(email, password));
    QVERIFY(owner);
    QCOMPARE(owner->status, 200);
    QVERIFY(!owner->headers.contains("retry-after"));
    // The owner's success must not clear the stranger's count, or each sign-in by the owner would
    // give the stranger new free guesses.
    QCOMPARE(stranger.exchange(signIn(email, password))->status, 429);
}

// A ceiling of 40 failures an hour on one account, 10 of them at once: five
// from 127.0.0.2 and five from 127.0.0.3 (no pair ever waits) reach it, and
// then every address waits, the owner's too, and is told why; other accounts
// do not.
void AccountServerTest::accountCeiling_overAFewAddresses()
{
    // The ceiling counts for the account across all clients, so the test needs a low one, and a
    // server on which nothing has been counted yet.
    AccountServerFixture server({QStringLiteral("--sign-in-ceiling"), QStringLiteral("40")});
    QVERIFY(server.isRunning());
    const QString email = QStringLiteral("ceiling@example.org");
    const QString password = QStringLiteral("correct horse");
    QCOMPARE(exchangeWith(server, signUp(email, password))->status, 201);
    // The owner's own success costs the ceiling nothing.
    QCOMPARE(exchangeWith(server, signIn(email, password))->status, 200);

    // Two addresses with five failures each make the ten the ceiling allows at once. All ten are
    // answered 401, since neither pair has gone past its free five.
    for (int address = 2; address <= 3; ++address) {
        HttpsClient guesser(server.authority());
        QVERIFY(guesser.connectTo(server.port(), loopback(address)));
        for (int i = 0; i < 5; ++i) {
            const auto refused = guesser.exchange(signIn(email, QStringLiteral("guess %1").arg(i)));
            QVERIFY(refused);
            QCOMPARE(refused->status, 401);
        }
    }
    for (const QHostAddress& from : {loopback(4), loopback(1)}) {
        const auto waiting = exchangeWith(server, signIn(email, password), from);
        QVERIFY(waiting);
        QCOMPARE(waiting->status, 429);
        QCOMPARE(waiting->json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("too_many_attempts"));
        // Ten at once and thirty more over the hour make up the 40, so a try comes back every
        // 3,600 / 30 = 120 seconds. The lower bound of 60 leaves a slow machine a minute.
        const int wait = waiting->headers.value("retry-after").toInt();
        // One thirtieth of an hour, less the moments the test has taken.
        QVERIFY2(wait > 60 && wait <= 120, waiting->headers.value("retry-after"));
        // The expected text is built from the seconds in the header, so header and message have to
        // name the same time, whatever it is. It is also the message for an account, not the one
        // for a single pair.
        QCOMPARE(waiting->json().value(QStringLiteral("message")).toString(),
                 ServerMessages::tooManyAttemptsOnAccount(std::chrono::seconds(wait)));
    }
    // An address without an account, from a client that was just told to wait: a plain 401, so the
    // wait belongs to that one account and does not follow the client.
    QCOMPARE(
        exchangeWith(server, signIn(QStringLiteral("other@example.org"), password), loopback(4))
            ->status,
        401);
}

// `from` is the last number of the client's address. With 1 the row comes from the address that
// has used up its three sign-ups, with 2 from one that has made none.
void AccountServerTest::signUpsPerAddress_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("from"); // 127.0.0.n
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("a new address, past the limit")
        << QStringLiteral("fourth@limit.example") << 1 << 429 << QByteArray("too_many_sign_ups");
    // Past the limit a taken address tells nothing either.
    QTest::newRow("a taken address, past the limit")
        << QStringLiteral("first@limit.example") << 1 << 429 << QByteArray("too_many_sign_ups");
    QTest::newRow("another client address")
        << QStringLiteral("fourth@limit.example") << 2 << 201 << QByteArray();
}

// Three sign-ups an hour from one address: two made and one for a taken
// address use them up, and the fourth waits, whatever it asks for.
void AccountServerTest::signUpsPerAddress()
{
    QFETCH(QString, email);
    QFETCH(int, from);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    // Started anew for every row, so each begins with the full three sign-ups and an empty store.
    AccountServerFixture server({QStringLiteral("--sign-ups-per-hour"), QStringLiteral("3")});
    QVERIFY(server.isRunning());
    const QString password = QStringLiteral("correct horse");
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    QCOMPARE(client.exchange(signUp(QStringLiteral("first@limit.example"), password))->status, 201);
    // A refused sign-up uses up one of the three as well. If it did not, the row's request would
    // be the third and not the fourth, and would be let through.
    QCOMPARE(client.exchange(signUp(QStringLiteral("first@limit.example"), password))->status, 409);
    QCOMPARE(client.exchange(signUp(QStringLiteral("second@limit.example"), password))->status,
             201);

    // A new connection from the row's address, which shows that the limit goes by address and not
    // by connection.
    const auto reply = exchangeWith(server, signUp(email, password), loopback(from));
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    // For the row that succeeds the field is absent and reads as an empty string, which equals the
    // row's empty error, so one comparison does for all rows.
    QCOMPARE(reply->json().value(QStringLiteral("error")).toString().toUtf8(), error);
    if (status == 429) {
        // Three an hour is one every 3,600 / 3 = 1,200 seconds. The bound above 1,000 leaves the
        // steps before it more than three minutes.
        const int wait = reply->headers.value("retry-after").toInt();
        // A third of an hour, less the moments the test has taken.
        QVERIFY2(wait > 1000 && wait <= 1200, reply->headers.value("retry-after"));
        QCOMPARE(reply->json().value(QStringLiteral("message")).toString(),
                 ServerMessages::tooManySignUps(std::chrono::seconds(wait)));
    }
}

void AccountServerTest::takenAddress_costsNoHash_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("error");

    // In capitals, so that this row also goes through finding the address as the account has it
    // and not by equal spelling.
    QTest::newRow("taken") << QStringLiteral("OVA@hashless.example") << QByteArray("email_taken");
    QTest::newRow("looks alike") << u"\u03BF\u03BD\u03B1@hashless.example"_qs
                                 << QByteArray("email_looks_alike");
}

// A sign-up for a taken address, or one like it, is refused before any
// hash: on a server that hashes at the interactive limits, 20 such refusals
// cost less processor time than half of 5 sign-ups that are made (each of
// which hashes once). The account is made through the cheap-hashing server
// on the same file.
void AccountServerTest::takenAddress_costsNoHash()
{
    QFETCH(QString, email);
    QFETCH(QByteArray, error);
    const QString password = QStringLiteral("correct horse");
    const auto made = exchange(signUp(QStringLiteral("ova@hashless.example"), password));
    QVERIFY(made);
    // Both rows sign up the same address on the shared server: the first makes the account, the
    // second finds it there and gets a 409. Either way it exists from here on.
    QVERIFY(made->status == 201 || made->status == 409);

    // Works on the shared server's own file, so it knows the account without having hashed for it.
    // Only the hashing limits differ, which makes each hash on this server dear enough to be seen
    // in its processor time.
    AccountServerFixture hashing({QStringLiteral("--password-hash-limits"),
                                  QStringLiteral("interactive"), QStringLiteral("--database"),
                                  QStringLiteral("sqlite:") + m_server->databasePath(),
                                  QStringLiteral("--hash-workers"), QStringLiteral("1")});
    QVERIFY(hashing.isRunning());
    HttpsClient client(hashing.authority());
    QVERIFY(client.connectTo(hashing.port()));
    // Answered before the first reading, so the costs of starting up and of the handshake are not
    // put down to the refusals.
    QCOMPARE(client.exchange(HttpsClient::request("GET", "/v1/health"))->status, 200);
    const auto before = hashing.processorTime();
    // The later readings are compared with this one; at zero, a server that could not be measured
    // would look as if it had used no time.
    QVERIFY(before.count() > 0);
    // Each is checked for the error the row names: a 409 for another reason, or a 429, would make
    // the measured time say nothing about this refusal.
    for (int i = 0; i < 20; ++i) {
        const auto refused = client.exchange(signUp(email, password));
        QVERIFY(refused);
        QCOMPARE(refused->status, 409);
        QCOMPARE(refused->json().value(QStringLiteral("error")).toString().toUtf8(), error);
    }
    const auto refusals = hashing.processorTime() - before;
    for (int i = 0; i < 5; ++i) {
        // The first letter of the row's name keeps the rows apart on their common file: "taken"
        // signs up hashed0-t to hashed4-t, "looks alike" hashed0-l to hashed4-l. With the same
        // names the second row would get 409 and measure no hash.
        const QString fresh = QStringLiteral("hashed%1-%2@example.org")
                                  .arg(i)
                                  .arg(QString::fromLatin1(QTest::currentDataTag()).at(0));
        QCOMPARE(client.exchange(signUp(fresh, password))->status, 201);
    }
    // The readings add up from the server's start, so both earlier parts are taken off. With
    // readings of 100, 110 and 300, the refusals took 10 and the sign-ups 300 - 100 - 10 = 190.
    const auto signUps = hashing.processorTime() - before - refusals;
    // Twenty refusals, doubled, against five sign-ups: one refusal has to cost less than an eighth
    // of one sign-up. That leaves room for other work and noise, but none for a hash in every
    // refusal.
    QVERIFY2(refusals * 2 < signUps,
             qPrintable(QStringLiteral("20 refusals: %1 ms, 5 sign-ups: %2 ms")
                            .arg(refusals.count() / 1e6)
                            .arg(signUps.count() / 1e6)));
}

// One line per request, with what was asked and how it went, and nothing of
// what was sent. From an address of its own, whose lines the other tests'
// requests have not used up.
void AccountServerTest::logNamesNoSecret()
{
    const QHostAddress client(QStringLiteral("127.0.0.9"));
    const QString password = QStringLiteral("a secret of the log test");
    QCOMPARE(exchange(signUp(QStringLiteral("logged@example.org"), password), client)->status, 201);
    QCOMPARE(exchange(signIn(QStringLiteral("logged@example.org"), password), client)->status, 200);
    const QByteArray log = m_server->log();
    // The status follows the path, and a space follows that, so the check also holds the line's
    // order. What comes after, up to the " ms", is a time and differs from run to run.
    QVERIFY(log.contains("POST /v1/accounts 201 "));
    QVERIFY(log.contains("POST /v1/sessions 200 "));
    QVERIFY(log.contains(" ms 127.0.0.9\n"));
    QVERIFY(!log.contains(password.toUtf8()));
    QVERIFY(!log.contains("logged@example.org"));
    // Hashes made by libsodium for storing passwords begin like this with Argon2id, so one look
    // for the prefix covers every such hash.
    QVERIFY(!log.contains("$argon2id$"));
}

// What a player sees after each step: a change lets only the new password
// in, and a deletion frees the address for a new sign-up.
void AccountServerTest::changedThenDeleted_signsInOnlyAsItShould()
{
    const QString email = QStringLiteral("flow@table.example");
    const QString first = QStringLiteral("the first one");
    const QString second = QStringLiteral("the second one");
    // Gives 0 when no answer came, which is no HTTP status, so a lost connection fails the
    // comparison at that step and needs no check of its own.
    const auto statusOf = [this](const QByteArray& request) {
        const auto reply = exchange(request);
        return reply ? reply->status : 0;
    };
    QCOMPARE(statusOf(signUp(email, first)), 201);
    QCOMPARE(statusOf(changePassword(email, first, second)), 200);
    QCOMPARE(statusOf(signIn(email, first)), 401);
    QCOMPARE(statusOf(signIn(email, second)), 200);
    // The old password has lost its hold on the account altogether: it can no longer delete it
    // either.
    QCOMPARE(statusOf(deleteAccount(email, first)), 401);
    QCOMPARE(statusOf(deleteAccount(email, second)), 200);
    QCOMPARE(statusOf(signIn(email, second)), 401);
    // The steps hold four refusals in all for this address, one fewer than the five that are free.
    // Further wrong tries added here could turn the last sign-in into a 429.
    QCOMPARE(statusOf(deleteAccount(email, second)), 401);
    // The very address and password of the start are used again, so nothing of the deleted account
    // may stand in the way.
    QCOMPARE(statusOf(signUp(email, first)), 201);
    QCOMPARE(statusOf(signIn(email, first)), 200);
}

// A reset request is answered before the store is asked, so its answer is
// the same, byte for byte, for an address with an account, one without, and
// one whose store is locked for longer than a request waits (a request that
// waited for the store would be answered 503); the throttle, too, counts
// them alike. The relay is one that takes no mail: the answer does not wait
// for it either.
void AccountServerTest::resetRequests_answerEveryAddressAlike()
{
    // The three options together turn resets on; the shared server lacks them and answers 501.
    // With its own server the test also has the count of tries, and the store it locks, to itself.
    AccountServerFixture server(
        {QStringLiteral("--mail-server"), QStringLiteral("smtp://127.0.0.1:9"),
         QStringLiteral("--mail-from"), QStringLiteral("accounts@quillabee.example"),
         QStringLiteral("--public-url"), QStringLiteral("https://127.0.0.1/")});
    QVERIFY(server.isRunning());
    // Each request has a connection of its own, and all come from the default client address, so
    // the throttle counts them together.
    const auto resetFor = [&server](const QString& email) {
        const QByteArray request =
            postJson("/v1/password-resets", {{QStringLiteral("email"), email}});
        return exchangeWith(server, request);
    };
    const auto made = exchangeWith(
        server, signUp(QStringLiteral("known@reset.example"), QStringLiteral("correct horse")));
    QVERIFY(made);
    QCOMPARE(made->status, 201);

    // The answer for the address without an account is the yardstick, and its status and body are
    // checked in full. The others need only be equal to it.
    const auto unknown = resetFor(QStringLiteral("unknown@reset.example"));
    QVERIFY(unknown);
    QCOMPARE(unknown->status, 202);
    QCOMPARE(unknown->json(),
             QJsonObject({{QStringLiteral("message"), AccountMessages::passwordResetRequested()}}));
    // All headers are compared as well, not just the body, so a header that changed from one
    // answer to the next, such as one with the time, would fail this too.
    const auto sameAs = [&unknown](const std::optional<HttpReply>& reply) {
        return reply && reply->status == unknown->status && reply->headers == unknown->headers &&
               reply->body == unknown->body;
    };
    QVERIFY(sameAs(resetFor(QStringLiteral("known@reset.example"))));
    // Spaces and capitals as a player may type them; the answer must not show that the address was
    // tidied up.
    QVERIFY(sameAs(resetFor(QStringLiteral("  KNOWN@reset.example"))));
    {
        sqlite3* database = nullptr;
        QCOMPARE(sqlite3_open_v2(server.databasePath().toUtf8().constData(), &database,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // The requests before may still be at the store.
        sqlite3_busy_timeout(database, 30000);
        QCOMPARE(sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Kept in a variable and checked only after the rollback and the close: a failing check
        // returns at once, and would leave the file locked under a running server.
        const bool alike = sameAs(resetFor(QStringLiteral("known@reset.example")));
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        QVERIFY(alike);
    }

    // Each counts as a try on its address from this client: the fifth
    // free one, and then the wait, come alike for both.
    for (const QString& email :
         {QStringLiteral("known@reset.example"), QStringLiteral("unknown@reset.example")}) {
        // By now the known address has been asked for three times and the unknown one once. Six
        // more take both past the five free tries, to 9 and 7. They get there at different turns
        // of the loop, so these answers are not looked at, and only the next one is compared.
        for (int i = 0; i < 6; ++i)
            resetFor(email);
        const auto waiting = resetFor(email);
        QVERIFY(waiting);
        // The same status and error for both addresses: a count that differed would tell which one
        // has an account, even though the 202 does not.
        QCOMPARE(waiting->status, 429);
        QCOMPARE(waiting->json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("too_many_attempts"));
    }
}

// A main with a QCoreApplication and no display, enough for the event loop behind the connections
// and qWait. As the Q_OBJECT class is defined in this .cpp, its moc code has to be included after
// it.
QTEST_GUILESS_MAIN(AccountServerTest)
#include "tst_account_server.moc"
