// SPDX-License-Identifier: MIT

// Password reset mail: the options that name the relay, the mail as a real
// SMTP server on 127.0.0.1 receives it (tests/server/mail-server-fixture),
// the queue and its retries, and a server whose relay is down.

#include "accounts/account_database.h"
#include "accounts/account_input.h"
#include "server/reset_mailer.h"
#include "server/reset_token.h"
#include "server/server_options.h"
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"
#include "tests/server/mail_folder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <mutex>
#include <sys/stat.h>

using namespace server;
using namespace std::chrono_literals;

namespace {

const QString password = QStringLiteral("correct horse");
const QString publicUrl = QStringLiteral("https://quillabee.example/play/");

QByteArray uniqueAddress(const char* what)
{
    return QByteArray(what) + '-' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "@example.org";
}

// A port of 127.0.0.1 where nothing listens: a relay that is down.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What a mailer logs, from its thread.
struct LogLines
{
    std::mutex mutex;
    QStringList lines;
    ResetMailer::Log sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.append(line);
        };
    }
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool waitForLine(const QString& part, int milliseconds = 60'000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            if (!taken().filter(part).isEmpty())
                return true;
            QTest::qWait(20);
        }
        return false;
    }
};

QByteArray postJson(const QByteArray& path, const QJsonObject& body)
{
    return HttpsClient::request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QByteArray resetRequest(const QByteArray& email)
{
    return postJson("/v1/password-resets", {{QStringLiteral("email"), QString::fromUtf8(email)}});
}

QStringList mailOptions(const QString& relay)
{
    return {QStringLiteral("--mail-server"), relay,
            QStringLiteral("--mail-from"),   QStringLiteral("accounts@quillabee.example"),
            QStringLiteral("--public-url"),  publicUrl};
}

// Waits for the server's log to hold `part`.
bool logShows(const AccountServerFixture& server, const QByteArray& part)
{
    QElapsedTimer timer;
    timer.start();
    while (!server.log().contains(part)) {
        if (timer.elapsed() > 60'000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

SmtpRelay relayOn(quint16 port)
{
    return SmtpRelay(QStringLiteral("smtp://127.0.0.1:%1").arg(port).toLatin1(), true,
                     "accounts@quillabee.example", std::make_shared<MailCredentials>(),
                     SmtpRelay::Timeouts{});
}

// An embedded store with one account, made as the game makes them.
bool addAccount(const QString& path, const QString& name, const QByteArray& email)
{
    accounts::AccountDatabase database(path, accounts::PasswordHashLimits::lowest(), 5s);
    if (!database.openForWriting())
        return false;
    auto registration =
        accounts::AccountInput::checkRegistration(name, QString::fromUtf8(email), password);
    return std::holds_alternative<accounts::Registration>(registration) &&
           database.registerAccount(std::get<accounts::Registration>(registration)) ==
               accounts::AccountResult::Accepted;
}

} // namespace

class AccountServerMailTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void optionsRefused_data();
    void optionsRefused();
    void optionsWrittenBack_data();
    void optionsWrittenBack();
    void credentialsFileRefused_data();
    void credentialsFileRefused();
    void resetMailAsReceived_data();
    void resetMailAsReceived();
    void relayCredentialsUsed_data();
    void relayCredentialsUsed();
    void untrustedRelayCertificateRefused_data();
    void untrustedRelayCertificateRefused();
    void sendRefusedByRelay_data();
    void sendRefusedByRelay();
    void relayDownIsRetriedThenGivenUp();
    void fullQueueDropsAtOnce();
    void stopSendsWhatIsQueued();
    void stopIsBoundedWhenTheRelayHangs();
    void resetThroughTheApi();
    void serverWithRelayDownStillAnswers();

private:
    QStringList sendReset(const QString& store, const QByteArray& email, const QString& relay,
                          const QStringList& more = {}) const;
    MailFolder m_mail;
    QTemporaryDir m_files;
};

void AccountServerMailTest::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(m_mail.isReady(), "QUILLABEE_TEST_MAIL_DIR names no running mail server");
    QVERIFY(m_files.isValid());
}

void AccountServerMailTest::optionsRefused_data()
{
    QTest::addColumn<QStringList>("mailOptions");
    QTest::addColumn<QString>("message");

    const QString relay = QStringLiteral("--mail-server");
    const QString from = QStringLiteral("--mail-from");
    const QString url = QStringLiteral("--public-url");
    const QStringList good = {relay, QStringLiteral("smtp://127.0.0.1:2525"),
                              from,  QStringLiteral("accounts@quillabee.example"),
                              url,   publicUrl};
    const auto with = [&good](const QString& option, const QString& value) {
        QStringList options = good;
        const qsizetype at = options.indexOf(option);
        if (value.isNull())
            options.remove(at, 2);
        else
            options[at + 1] = value;
        return options;
    };

    QTest::newRow("a sender without a relay")
        << QStringList{from, QStringLiteral("a@example.org")}
        << QStringLiteral("--mail-from is for reset mail: give --mail-server too");
    QTest::newRow("a public URL without a relay")
        << QStringList{url, publicUrl}
        << QStringLiteral("--public-url is for reset mail: give --mail-server too");
    QTest::newRow("credentials without a relay")
        << QStringList{QStringLiteral("--mail-credentials"), QStringLiteral("/etc/passwd")}
        << QStringLiteral("--mail-credentials is for reset mail: give --mail-server too");
    QTest::newRow("a relay without a sender")
        << with(from, {}) << QStringLiteral("--mail-server needs --mail-from");
    QTest::newRow("a relay without a public URL")
        << with(url, {}) << QStringLiteral("--mail-server needs --public-url");
    QTest::newRow("a relay over http")
        << with(relay, QStringLiteral("http://mail.example.org"))
        << QStringLiteral("--mail-server takes smtp://HOST[:PORT] or smtps://HOST[:PORT]");
    QTest::newRow("a relay without a host")
        << with(relay, QStringLiteral("smtp://"))
        << QStringLiteral("--mail-server takes smtp://HOST[:PORT] or smtps://HOST[:PORT]");
    QTest::newRow("a relay with a password in it")
        << with(relay, QStringLiteral("smtp://user:hunter2@mail.example.org"))
        << QStringLiteral("--mail-server takes no user or password");
    QTest::newRow("a relay with a path") << with(relay, QStringLiteral("smtp://mail.example.org/x"))
                                         << QStringLiteral("nothing after the port");
    QTest::newRow("a relay on port 0") << with(relay, QStringLiteral("smtp://mail.example.org:0"))
                                       << QStringLiteral("--mail-server needs a port other than 0");
    QTest::newRow("a sender with a name") << with(from, QStringLiteral("Quillabee <a@example.org>"))
                                          << QStringLiteral("--mail-from takes a plain address");
    QTest::newRow("a sender with a header after it")
        << with(from, QStringLiteral("a@example.org\r\nBcc: b@example.org"))
        << QStringLiteral("--mail-from takes a plain address");
    QTest::newRow("a sender without a domain")
        << with(from, QStringLiteral("accounts@")) << QStringLiteral("--mail-from takes a plain");
    QTest::newRow("a public URL over http")
        << with(url, QStringLiteral("http://quillabee.example/"))
        << QStringLiteral("--public-url takes https://HOST[:PORT]/[PATH/]");
    QTest::newRow("a public URL whose path does not end in /")
        << with(url, QStringLiteral("https://quillabee.example/play"))
        << QStringLiteral("--public-url must end in /");
    QTest::newRow("a public URL with a query")
        << with(url, QStringLiteral("https://quillabee.example/?a=b"))
        << QStringLiteral("--public-url takes no user, query or fragment");
    QTest::newRow("two commands") << QStringList{QStringLiteral("--count-accounts"),
                                                 QStringLiteral("--delete-account"),
                                                 QStringLiteral("a@example.org")}
                                  << QStringLiteral(
                                         "--count-accounts and --delete-account are two commands");
    QTest::newRow("a command without its address")
        << QStringList{QStringLiteral("--set-password")}
        << QStringLiteral("--set-password needs a value");
    QTest::newRow("a reset without a relay")
        << QStringList{QStringLiteral("--send-password-reset"), QStringLiteral("a@example.org")}
        << QStringLiteral("--send-password-reset needs --mail-server");
}

// Checked before anything is opened; the message names the option.
void AccountServerMailTest::optionsRefused()
{
    QFETCH(QStringList, mailOptions);
    QFETCH(QString, message);
    const QStringList serving = {QStringLiteral("--listen"),      QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral("--certificate"), QStringLiteral("c.pem"),
                                 QStringLiteral("--private-key"), QStringLiteral("k.pem"),
                                 QStringLiteral("--database"),    QStringLiteral("sqlite:a")};
    const auto parsed = ServerOptions::parse(serving + mailOptions, 1);
    QVERIFY(std::holds_alternative<QString>(parsed));
    const QString said = std::get<QString>(parsed);
    QVERIFY2(said.contains(message), qUtf8Printable(said));
    QVERIFY2(!said.contains(QStringLiteral("hunter2")), qUtf8Printable(said));
}

void AccountServerMailTest::optionsWrittenBack_data()
{
    QTest::addColumn<QString>("relay");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("relayWritten");
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QByteArray>("urlWritten");

    QTest::newRow("smtp's port") << QStringLiteral("smtp://mail.example.org")
                                 << QStringLiteral("https://quillabee.example")
                                 << QByteArray("smtp://mail.example.org:25") << false
                                 << QByteArray("https://quillabee.example/");
    QTest::newRow("smtps's port") << QStringLiteral("smtps://mail.example.org")
                                  << QStringLiteral("https://quillabee.example:8443/a/b/")
                                  << QByteArray("smtps://mail.example.org:465") << false
                                  << QByteArray("https://quillabee.example:8443/a/b/");
    QTest::newRow("localhost") << QStringLiteral("smtp://LocalHost:2525") << publicUrl
                               << QByteArray("smtp://localhost:2525") << true
                               << publicUrl.toLatin1();
    QTest::newRow("another loopback address")
        << QStringLiteral("smtp://127.0.0.2:2525/") << publicUrl
        << QByteArray("smtp://127.0.0.2:2525") << true << publicUrl.toLatin1();
    QTest::newRow("IPv6 loopback")
        << QStringLiteral("smtp://[::1]:2525") << publicUrl << QByteArray("smtp://[::1]:2525")
        << true << publicUrl.toLatin1();
    QTest::newRow("a name that starts like loopback")
        << QStringLiteral("smtp://127.mail.example.org") << publicUrl
        << QByteArray("smtp://127.mail.example.org:25") << false << publicUrl.toLatin1();
    QTest::newRow("an IPv4 address elsewhere")
        << QStringLiteral("smtp://192.0.2.1") << publicUrl << QByteArray("smtp://192.0.2.1:25")
        << false << publicUrl.toLatin1();
    QTest::newRow("a loopback-like IPv6 address")
        << QStringLiteral("smtp://[::2]") << publicUrl << QByteArray("smtp://[::2]:25") << false
        << publicUrl.toLatin1();
}

// What the relay's URL and the links' base become: whether STARTTLS may be
// left out depends on the loopback flag.
void AccountServerMailTest::optionsWrittenBack()
{
    QFETCH(QString, relay);
    QFETCH(QString, url);
    QFETCH(QByteArray, relayWritten);
    QFETCH(bool, loopback);
    QFETCH(QByteArray, urlWritten);
    const auto parsed =
        ServerOptions::parse({QStringLiteral("--database"), QStringLiteral("sqlite:a"),
                              QStringLiteral("--count-accounts"), QStringLiteral("--mail-server"),
                              relay, QStringLiteral("--mail-from"), QStringLiteral("a@example.org"),
                              QStringLiteral("--public-url"), url},
                             1);
    if (const auto* refused = std::get_if<QString>(&parsed))
        QFAIL(qUtf8Printable(*refused));
    const ServerOptions& options = std::get<ServerOptions>(parsed);
    QCOMPARE(options.mailServer, relayWritten);
    QCOMPARE(options.mailServerIsLoopback, loopback);
    QCOMPARE(options.publicUrl, urlWritten);
}

void AccountServerMailTest::credentialsFileRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");

    QTest::newRow("readable by the group")
        << QByteArray("user\nsecret-password\n") << 0640
        << QStringLiteral("may be read by others (mode 0640): chmod 600 it");
    QTest::newRow("readable by anyone") << QByteArray("user\nsecret-password\n") << 0604
                                        << QStringLiteral("may be read by others (mode 0604)");
    QTest::newRow("no password") << QByteArray("user\n") << 0600
                                 << QStringLiteral("must hold the user name on the first line");
    QTest::newRow("a third line") << QByteArray("user\nsecret-password\nmore\n") << 0600
                                  << QStringLiteral("must hold the user name on the first line");
    QTest::newRow("missing") << QByteArray() << -1 << QStringLiteral("cannot be read");
}

// The program refuses to start with them, and never says the password.
void AccountServerMailTest::credentialsFileRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, mode);
    QFETCH(QString, message);
    const QString path =
        m_files.filePath(QStringLiteral("credentials-%1").arg(QTest::currentDataTag()));
    if (mode >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    }
    QProcess server;
    server.start(AccountServerFixture::program(),
                 {QStringLiteral("--database"),
                  QStringLiteral("sqlite:") + m_files.filePath(QStringLiteral("none")),
                  QStringLiteral("--send-password-reset"), QStringLiteral("a@example.org"),
                  QStringLiteral("--mail-server"), m_mail.relay(), QStringLiteral("--mail-from"),
                  QStringLiteral("accounts@quillabee.example"), QStringLiteral("--public-url"),
                  publicUrl, QStringLiteral("--mail-credentials"), path});
    QVERIFY(server.waitForFinished(60'000));
    const QByteArray error = server.readAllStandardError();
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(error.contains(message.toUtf8()), error);
    QVERIFY2(!error.contains("secret-password"), error);
    QVERIFY(server.readAllStandardOutput().isEmpty());
}

QStringList AccountServerMailTest::sendReset(const QString& store, const QByteArray& email,
                                             const QString& relay, const QStringList& more) const
{
    QProcess command;
    const QStringList arguments = {QStringLiteral("--database"),
                                   QStringLiteral("sqlite:") + store,
                                   QStringLiteral("--send-password-reset"),
                                   QString::fromUtf8(email),
                                   QStringLiteral("--mail-server"),
                                   relay,
                                   QStringLiteral("--mail-from"),
                                   QStringLiteral("accounts@quillabee.example"),
                                   QStringLiteral("--public-url"),
                                   publicUrl};
    command.start(AccountServerFixture::program(), arguments + more);
    if (!command.waitForFinished(120'000))
        return {};
    return {QString::number(command.exitCode()), QString::fromUtf8(command.readAllStandardOutput()),
            QString::fromUtf8(command.readAllStandardError())};
}

void AccountServerMailTest::resetMailAsReceived_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("greeting");

    QTest::newRow("a plain name") << QStringLiteral("Ada") << QByteArray("Hello Ada,");
    QTest::newRow("a name beyond ASCII") << QStringLiteral("Füchsin 🦊")
                                         << QByteArray("Hello F\xc3\xbc"
                                                       "chsin \xf0\x9f\xa6\x8a,");
    QTest::newRow("a name that adds a header") << QStringLiteral("Ada\r\nBcc: victim@example.org")
                                               << QByteArray("Hello Ada Bcc: victim@example.org,");
    QTest::newRow("a name that ends the message")
        << QStringLiteral("Ada\r\n.\r\nMAIL FROM:<x@example.org>\r\nRCPT TO:<victim@example.org>")
        << QByteArray("Hello Ada . MAIL FROM:<x@example.org> RCPT TO:<victim@example.org>,");
    QTest::newRow("a name of a lone dot") << QStringLiteral("\n.\n") << QByteArray("Hello .,");
    QTest::newRow("a name between line ends of every kind")
        << QStringLiteral("\r\r\n\n\x0b\x0c\u2028\u2029\u0085Ada\r\t\u200b")
        << QByteArray("Hello Ada,");
    QTest::newRow("a long name") << QString(100, u'x')
                                 << "Hello " + QByteArray(64, 'x') + "\xe2\x80\xa6,";
}

// The operator's --send-password-reset, through the real relay: the mail as
// the relay took it has exactly our headers, one recipient, the whole body
// whatever the name, and a link that sets a new password.
void AccountServerMailTest::resetMailAsReceived()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, greeting);
    const QString store =
        m_files.filePath(QStringLiteral("reset-%1.sqlite3").arg(QTest::currentDataTag()));
    const QByteArray email = uniqueAddress("player");
    QVERIFY(addAccount(store, name, email));

    const QStringList result = sendReset(store, email, m_mail.relay());
    QCOMPARE(result.value(0), QStringLiteral("0"));
    QVERIFY2(result.value(1).startsWith(QStringLiteral("the mail server took a reset mail for ")),
             qUtf8Printable(result.value(1)));
    const QList<MailFolder::Message> messages = m_mail.waitFor(email);
    QCOMPARE(messages.size(), 1);
    const MailFolder::Message& mail = messages.first();
    QCOMPARE(mail.sender, QByteArray("accounts@quillabee.example"));
    QCOMPARE(mail.recipients, QByteArrayList{email});

    QByteArrayList names;
    QByteArrayList headerLines = (mail.headers() + "\r\n").split('\n');
    QCOMPARE(headerLines.takeLast(), QByteArray());
    for (const QByteArray& line : std::as_const(headerLines)) {
        QVERIFY2(line.endsWith('\r'), line);
        names.append(line.left(line.indexOf(':')));
    }
    const QByteArrayList expected = {
        "From",          "To",           "Subject",      "Date",
        "Message-ID",    "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
        "Auto-Submitted"};
    QCOMPARE(names, expected);
    QCOMPARE(mail.header("From"), QByteArrayList{"Quillabee <accounts@quillabee.example>"});
    QCOMPARE(mail.header("To"), QByteArrayList{'<' + email + '>'});
    QCOMPARE(mail.header("Content-Type"), QByteArrayList{"text/plain; charset=UTF-8"});
    const QDateTime date =
        QDateTime::fromString(QString::fromLatin1(mail.header("Date").value(0)), Qt::RFC2822Date);
    QVERIFY2(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) < 3600,
             mail.header("Date").value(0));
    QVERIFY(mail.header("Message-ID").value(0).endsWith("@quillabee.example>"));

    const QByteArray body = mail.body();
    const QByteArrayList lines = body.split('\n');
    QCOMPARE(lines.first(), greeting + '\r');
    QVERIFY2(body.endsWith("\r\nQuillabee\r\n"), body);
    QVERIFY(body.contains("30 minutes"));
    QVERIFY(body.contains("Did you not ask for this? Then there is nothing to do"));
    QVERIFY(QString::fromUtf8(body).isValidUtf16());
    for (const QByteArray& line : lines) {
        QVERIFY2(line.isEmpty() || line.endsWith('\r'), body);
        QVERIFY(line.size() < 998);
    }

    // The link, which completes a reset once.
    const QByteArray prefix = publicUrl.toLatin1() + "account/reset#";
    const qsizetype at = body.indexOf(prefix);
    QVERIFY(at >= 0);
    const QByteArray token = body.mid(at + prefix.size(), 43);
    QCOMPARE(body.mid(at + prefix.size() + 43, 2), QByteArray("\r\n"));
    QVERIFY(!result.value(2).contains(QString::fromLatin1(token)));
    accounts::AccountDatabase database(store, accounts::PasswordHashLimits::lowest(), 5s);
    QVERIFY(database.openForWriting());
    accounts::SecretBytes newPassword(QStringLiteral("a brand new password"));
    QCOMPARE(database.completePasswordReset(ResetToken::hashOf(token),
                                            QDateTime::currentSecsSinceEpoch(), newPassword),
             accounts::AccountResult::Accepted);
}

void AccountServerMailTest::relayCredentialsUsed_data()
{
    QTest::addColumn<bool>("withCredentials");
    QTest::newRow("with the relay's credentials") << true;
    QTest::newRow("without") << false;
}

// The file's user name and password are what the relay is given: with them
// it takes the mail, without them it refuses it (530).
void AccountServerMailTest::relayCredentialsUsed()
{
    QFETCH(bool, withCredentials);
    const QString store =
        m_files.filePath(QStringLiteral("login-%1.sqlite3").arg(withCredentials ? u'y' : u'n'));
    const QByteArray email = uniqueAddress("login");
    QVERIFY(addAccount(store, QStringLiteral("Ada"), email));
    QStringList more;
    if (withCredentials) {
        const QString path = m_files.filePath(QStringLiteral("login-credentials"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("quillabee\nrelay password\n");
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        more = {QStringLiteral("--mail-credentials"), path};
    }
    const QStringList result = sendReset(store, email, m_mail.loginRelay(), more);
    QVERIFY2(result.value(0) == (withCredentials ? QStringLiteral("0") : QStringLiteral("1")),
             qUtf8Printable(result.join(u'\n')));
    if (withCredentials) {
        QCOMPARE(m_mail.waitFor(email).size(), 1);
    } else {
        QVERIFY2(result.value(2).contains(QStringLiteral("530")), qUtf8Printable(result.value(2)));
        QVERIFY(m_mail.messagesFor(email).isEmpty());
    }
    QVERIFY(!result.value(2).contains(QStringLiteral("relay password")));
}

void AccountServerMailTest::untrustedRelayCertificateRefused_data()
{
    QTest::addColumn<bool>("startTls");
    QTest::newRow("STARTTLS, offered on loopback") << true;
    QTest::newRow("TLS from the start") << false;
}

// The relay's certificate is checked against the system's authorities, so
// one that no system trusts ends the send before anything of the mail
// goes out; on loopback STARTTLS is used when it is offered.
void AccountServerMailTest::untrustedRelayCertificateRefused()
{
    QFETCH(bool, startTls);
    const QString store =
        m_files.filePath(QStringLiteral("untrusted-%1.sqlite3").arg(startTls ? u's' : u't'));
    const QByteArray email = uniqueAddress("untrusted");
    QVERIFY(addAccount(store, QStringLiteral("Ada"), email));
    const QStringList result =
        sendReset(store, email, startTls ? m_mail.startTlsRelay() : m_mail.smtpsRelay());
    QCOMPARE(result.value(0), QStringLiteral("1"));
    QVERIFY2(result.value(2).contains(QStringLiteral("certificate")),
             qUtf8Printable(result.value(2)));
    QVERIFY(m_mail.messagesFor(email).isEmpty());
}

void AccountServerMailTest::sendRefusedByRelay_data()
{
    QTest::addColumn<bool>("relayDown");
    QTest::addColumn<QString>("message");
    QTest::newRow("a relay that is down") << true << QStringLiteral("Couldn't connect");
    QTest::newRow("a relay that refuses the address")
        << false << QStringLiteral("(the relay answered 550)");
}

// The operator is told, exit status 1, and the message names neither the
// address nor the link.
void AccountServerMailTest::sendRefusedByRelay()
{
    QFETCH(bool, relayDown);
    QFETCH(QString, message);
    const QString store =
        m_files.filePath(QStringLiteral("refused-%1.sqlite3").arg(QTest::currentDataTag()));
    const QByteArray email = uniqueAddress("refused");
    QVERIFY(addAccount(store, QStringLiteral("Ada"), email));
    const QString relay =
        relayDown ? QStringLiteral("smtp://127.0.0.1:%1").arg(closedPort()) : m_mail.relay();
    const QStringList result = sendReset(store, email, relay);
    QCOMPARE(result.value(0), QStringLiteral("1"));
    QVERIFY(result.value(1).isEmpty());
    const QString error = result.value(2);
    QVERIFY2(error.startsWith(QStringLiteral(
                 "quillabee-account-server: the mail server did not take the reset mail for ")),
             qUtf8Printable(error));
    QVERIFY2(error.contains(message), qUtf8Printable(error));
    // Once, in its own words: curl's message has no address of its own.
    QCOMPARE(error.count(QString::fromUtf8(email)), 1);
    QVERIFY(!error.contains(QStringLiteral("account/reset")));
    QVERIFY(m_mail.messagesFor(email).isEmpty());
}

// Each try is a log line, without the address or the token; after the last
// of the delays the mail is given up.
void AccountServerMailTest::relayDownIsRetriedThenGivenUp()
{
    LogLines log;
    ResetMailer mailer(relayOn(closedPort()), publicUrl.toLatin1(), log.sink(), {10ms, 20ms, 40ms});
    mailer.start();
    const QByteArray email = uniqueAddress("down");
    const QByteArray token = ResetToken::make();
    QVERIFY(mailer.queue(email, "Ada", token));
    QVERIFY2(log.waitForLine(QStringLiteral("given up")), qUtf8Printable(log.taken().join(u'\n')));
    mailer.stop(0ms);
    const QStringList lines = log.taken();
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(
            lines.at(i).startsWith(
                QStringLiteral("mail: a reset mail could not be sent (try %1 of 4)").arg(i + 1)),
            qUtf8Printable(lines.at(i)));
    }
    QVERIFY2(
        lines.at(3).startsWith(QStringLiteral("mail: a reset mail was given up after 4 tries: ")),
        qUtf8Printable(lines.at(3)));
    for (const QString& line : lines) {
        QVERIFY(!line.contains(QString::fromUtf8(email)));
        QVERIFY(!line.contains(QString::fromLatin1(token)));
    }
}

// A full queue turns the next mail away at once, with one line.
void AccountServerMailTest::fullQueueDropsAtOnce()
{
    LogLines log;
    // Not started: nothing leaves the queue.
    ResetMailer mailer(relayOn(closedPort()), publicUrl.toLatin1(), log.sink(), {});
    const QByteArray email = uniqueAddress("full");
    for (std::size_t i = 0; i < ResetMailer::standardCapacity; ++i)
        QVERIFY(mailer.queue(email, "Ada", ResetToken::make()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!mailer.queue(email, "Ada", ResetToken::make()));
    QVERIFY(timer.elapsed() < 5'000);
    QCOMPARE(log.taken(),
             QStringList{QStringLiteral("mail: a reset mail was dropped: 64 are waiting already")});
}

// What is queued when the server stops still goes out, within the grace.
void AccountServerMailTest::stopSendsWhatIsQueued()
{
    LogLines log;
    ResetMailer mailer(relayOn(m_mail.port()), publicUrl.toLatin1(), log.sink());
    const QByteArray email = uniqueAddress("stopping");
    for (int i = 0; i < 3; ++i)
        QVERIFY(mailer.queue(email, "Ada", ResetToken::make()));
    mailer.start();
    mailer.stop(60s);
    QCOMPARE(m_mail.waitFor(email, 3).size(), 3);
    QCOMPARE(log.taken().filter(QStringLiteral("mail: a reset mail was sent")).size(), 3);
}

// A relay that takes the connection and never answers holds the server's
// end no longer than the grace, and what was still queued is dropped with a
// line.
void AccountServerMailTest::stopIsBoundedWhenTheRelayHangs()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    LogLines log;
    // curl's own limits far beyond the grace, so that only the grace ends it.
    SmtpRelay relay(QStringLiteral("smtp://127.0.0.1:%1").arg(silent.serverPort()).toLatin1(), true,
                    "accounts@quillabee.example", std::make_shared<MailCredentials>(),
                    SmtpRelay::Timeouts{120s, 120s});
    ResetMailer mailer(std::move(relay), publicUrl.toLatin1(), log.sink());
    const QByteArray email = uniqueAddress("hanging");
    QVERIFY(mailer.queue(email, "Ada", ResetToken::make()));
    QVERIFY(mailer.queue(email, "Ada", ResetToken::make()));
    mailer.start();
    QVERIFY(silent.waitForNewConnection(30'000));
    QElapsedTimer timer;
    timer.start();
    mailer.stop(200ms);
    // The grace and curl's progress checks, about a second apart, make it a
    // few seconds at most; curl's own limits would make it two minutes.
    QVERIFY2(timer.elapsed() < 30'000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(!log.taken().filter(QStringLiteral("dropped as the server stops")).isEmpty(),
             qUtf8Printable(log.taken().join(u'\n')));
}

// A player's reset request through the API: the mail arrives, its link
// sets the new password, and the server's log has neither the address nor
// the link.
void AccountServerMailTest::resetThroughTheApi()
{
    AccountServerFixture server(mailOptions(m_mail.relay()));
    QVERIFY2(server.isRunning(), server.log());
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    const QByteArray email = uniqueAddress("api");
    const auto signedUp =
        client.exchange(HttpsClient::signUpRequest(QString::fromUtf8(email), password));
    QVERIFY(signedUp.has_value());
    QCOMPARE(signedUp->status, 201);

    const auto asked = client.exchange(resetRequest(email));
    QVERIFY(asked.has_value());
    QCOMPARE(asked->status, 202);
    const QList<MailFolder::Message> messages = m_mail.waitFor(email);
    QCOMPARE(messages.size(), 1);
    const QByteArray body = messages.first().body();
    const QByteArray prefix = publicUrl.toLatin1() + "account/reset#";
    const QByteArray token = body.mid(body.indexOf(prefix) + prefix.size(), 43);

    const QString newPassword = QStringLiteral("a password from the mail");
    const auto completed = client.exchange(postJson(
        "/v1/password-resets/complete", {{QStringLiteral("token"), QString::fromLatin1(token)},
                                         {QStringLiteral("new_password"), newPassword}}));
    QVERIFY(completed.has_value());
    QCOMPARE(completed->status, 200);
    const auto signedIn =
        client.exchange(HttpsClient::signInRequest(QString::fromUtf8(email), newPassword));
    QVERIFY(signedIn.has_value());
    QCOMPARE(signedIn->status, 200);

    QVERIFY(logShows(server, "mail: a reset mail was sent"));
    QCOMPARE(server.stop(), 0);
    const QByteArray log = server.log();
    QVERIFY2(!log.contains(token), log);
    QVERIFY2(!log.contains(email), log);
}

// A relay that is down holds up no answer: the player is answered at once,
// the server goes on serving while the mail is retried, and it stops as
// ever.
void AccountServerMailTest::serverWithRelayDownStillAnswers()
{
    AccountServerFixture server(
        mailOptions(QStringLiteral("smtp://127.0.0.1:%1").arg(closedPort())));
    QVERIFY2(server.isRunning(), server.log());
    HttpsClient client(server.authority());
    QVERIFY(client.connectTo(server.port()));
    const QByteArray email = uniqueAddress("answered");
    const auto signedUp =
        client.exchange(HttpsClient::signUpRequest(QString::fromUtf8(email), password));
    QVERIFY(signedUp.has_value());
    QCOMPARE(signedUp->status, 201);
    const auto asked = client.exchange(resetRequest(email));
    QVERIFY(asked.has_value());
    QCOMPARE(asked->status, 202);
    QVERIFY2(logShows(server, "mail: a reset mail could not be sent (try 1 of 4), again in 30 s"),
             server.log());
    const auto signedIn =
        client.exchange(HttpsClient::signInRequest(QString::fromUtf8(email), password));
    QVERIFY(signedIn.has_value());
    QCOMPARE(signedIn->status, 200);
    QCOMPARE(server.stop(), 0);
    QVERIFY2(server.log().contains("mail: a reset mail was given up as the server stops, after 2 "
                                   "tries"),
             server.log());
}

QTEST_GUILESS_MAIN(AccountServerMailTest)
#include "tst_account_server_mail.moc"
