// SPDX-License-Identifier: MIT

#include "accounts/account_server_client.h"

#include "accounts/account_messages.h"
#include "accounts/answer_courier.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace accounts {

namespace {

// The API version this client speaks (docs/account-server-api.md).
constexpr int apiVersion = 1;
// Every answer of the API is a short JSON object; more is not one of them,
// and is not read into memory.
constexpr qint64 largestAnswer = 64 * 1024;

// What happened to one request besides its HTTP answer.
struct Exchange
{
    // Filled by the sslErrors handler in post(). If it holds anything, readAnswer() reports that
    // and looks no further.
    QList<QSslError> certificateErrors;
    // Set, like `tooLarge`, just before a handler in post() aborts the reply. The abort makes the
    // reply finish, and the flag then tells readAnswer() that the client ended it and why.
    bool timedOut = false;
    bool tooLarge = false;
};

// Reads the comma-separated versions and drops any part that is not a positive whole number: "1,
// 2" gives 1 and 2, while "1, x, 0" gives 1. A missing header gives an empty list, which
// readAnswer() treats as an answer from something other than an account server.
QList<int> apiVersionsOf(const QNetworkReply& reply)
{
    QList<int> versions;
    const QByteArray header = reply.rawHeader("Quillabee-Api-Versions");
    for (const QByteArray& part : header.split(',')) {
        bool ok = false;
        const int version = part.trimmed().toInt(&ok);
        if (ok && version > 0)
            versions.append(version);
    }
    return versions;
}

// One cause, where a certificate has several faults: a revocation is the
// gravest, and an unknown authority is the one to fix first, since a
// certificate of one's own authority is checked for nothing else until then.
QString certificateRefused(const QList<QSslError>& errors, const QString& server)
{
    // True when at least one error has one of the causes. The braced list at each call lives until
    // that call returns, which is long enough for the copy that the inner lambda holds.
    const auto any = [&errors](std::initializer_list<QSslError::SslError> causes) {
        return std::any_of(errors.begin(), errors.end(), [causes](const QSslError& error) {
            return std::find(causes.begin(), causes.end(), error.error()) != causes.end();
        });
    };
    if (any({QSslError::CertificateRevoked}))
        return AccountMessages::serverCertificateRevoked(server);
    // A self-signed certificate that has also expired is reported here, not as expired; once its
    // authority is added, the next attempt can bring out the expiry.
    if (any({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
             QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
             QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted}))
        return AccountMessages::serverAuthorityUnknown(server);
    if (any({QSslError::CertificateExpired}))
        return AccountMessages::serverCertificateExpired(server);
    if (any({QSslError::CertificateNotYetValid}))
        return AccountMessages::serverCertificateNotYetValid(server);
    if (any({QSslError::HostNameMismatch}))
        return AccountMessages::serverCertificateForAnotherName(server);
    // first() needs a list that is not empty, which readAnswer() checks before it calls this
    // function.
    return AccountMessages::serverCertificateRefused(server, errors.first().errorString());
}

// Turns a finished reply into the one answer the player sees. The order of the checks matters: an
// aborted reply, or one from another program, may still carry a status or part of a body, so the
// body is read only once everything before it holds.
AccountAnswer readAnswer(QNetworkReply& reply, const Exchange& exchange, const QString& server)
{
    // A refused certificate also leaves no HTTP status, so if this came later, the cause would be
    // lost in one of the general texts below.
    if (!exchange.certificateErrors.isEmpty())
        return {false, certificateRefused(exchange.certificateErrors, server)};
    // The deadline can run out after the headers have come, when there is a status already, so it
    // is checked before the status.
    if (exchange.timedOut)
        return {false, AccountMessages::serverTimedOut(server)};
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // No HTTP answer at all.
        if (reply.error() == QNetworkReply::SslHandshakeFailedError)
            return {false, AccountMessages::serverSecureConnectionFailed(server)};
        return {false, AccountMessages::serverUnreachable(server)};
    }
    const int status = statusAttribute.toInt();
    if (exchange.tooLarge)
        return {false, AccountMessages::serverNotUnderstood(server, status)};

    // The header is required of refusals as well as successes. An error page from a proxy in
    // between lacks it and is stopped here, whatever its status and body are.
    const QList<int> versions = apiVersionsOf(reply);
    if (versions.isEmpty())
        return {false, AccountMessages::serverNotUnderstood(server, status)};
    if (!versions.contains(apiVersion)) {
        // Versions 2 and 3 have a highest of 3, which is not below 1, so the server counts as
        // newer. As apiVersionsOf() drops everything below 1, serverTooOld() can be chosen only
        // once apiVersion is raised.
        const bool older = *std::max_element(versions.begin(), versions.end()) < apiVersion;
        return {false, older ? AccountMessages::serverTooOld(server)
                             : AccountMessages::serverTooNew(server)};
    }

    // Broken JSON gives a null document, and a null document or an array gives an empty object
    // with no message in it, so the single test below covers all of these.
    const QJsonDocument body = QJsonDocument::fromJson(reply.readAll());
    const QJsonValue message = body.object().value(QLatin1String("message"));
    if (!body.isObject() || !message.isString() || message.toString().isEmpty())
        return {false, AccountMessages::serverNotUnderstood(server, status)};
    // A refusal's message says all, a wait included: the server knows how
    // long, and says so in Retry-After for programs.
    if (status == 200 || status == 201)
        return {true, message.toString()};
    // These statuses are refusals in the server's own words. Others, such as a redirect or a 500,
    // are not passed on even with a message in the body.
    if ((status >= 400 && status < 500) || status == 503)
        return {false, message.toString()};
    return {false, AccountMessages::serverNotUnderstood(server, status)};
}

} // namespace

std::variant<AccountServerAddress, QString> AccountServerAddress::fromText(const QString& text)
{
    // Spaces around the address are forgiven, but strict mode makes invalid characters inside it
    // an error and does not mend them. The message quotes the text as it was typed.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return QStringLiteral("'%1' is not the address of a server, such as "
                              "https://accounts.example.org.")
            .arg(text);
    }
    if (url.scheme() != QLatin1String("https")) {
        return QStringLiteral("The account server must be reached with https://, so that no "
                              "password can be read on the way.");
    }
    // post() sets a path of its own, so one given here would be lost without a word: HOST and
    // HOST/ pass, HOST/api is refused.
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment()) {
        return QStringLiteral("Give the account server as https://HOST or https://HOST:PORT, "
                              "with nothing after it.");
    }
    AccountServerAddress address;
    // Drops a lone slash, so that both accepted spellings give the same address, which is also
    // what the messages show.
    address.url = url.adjusted(QUrl::RemovePath);
    return address;
}

std::optional<QString> AccountServerAddress::trustAuthoritiesIn(const QString& pemFile)
{
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("The certificate file %1 cannot be read: %2.")
            .arg(pemFile, file.errorString());
    }
    // A certificate file is a few kilobytes; a bundle of every authority
    // there is, a few hundred.
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(file.read(4 * 1024 * 1024), QSsl::Pem);
    if (certificates.isEmpty())
        return QStringLiteral("The file %1 holds no certificate in PEM form.").arg(pemFile);
    // Adds to what earlier calls read, so several files can be given. The client takes its own
    // copy of the address when it is made, so this has to be called before that.
    extraAuthorities += certificates;
    return std::nullopt;
}

AccountServerClient::AccountServerClient(AccountServerAddress address,
                                         std::chrono::milliseconds deadline)
    : m_address(std::move(address)), m_deadline(deadline)
{}

AccountServerClient::~AccountServerClient()
{
    // Abort what is under way, which answers it (to receivers still alive),
    // before the replies go with their manager.
    if (!m_network)
        return;
    // The manager is the parent of its replies, so they are found as its children. Each abort runs
    // the finished handler from post(), which queues the answer and deletes the courier; that
    // handler only schedules the reply's deletion, so the list stays valid during the loop.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        reply->abort();
    delete m_network;
}

void AccountServerClient::signIn(const QString& email, const QString& password,
                                 const QObject* receiver, Reply reply)
{
    // The texts go out as typed: this method neither trims nor checks them, so an incomplete
    // sign-in is the server's to refuse.
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    post(QStringLiteral("/v1/sessions"), QJsonDocument(body).toJson(QJsonDocument::Compact),
         receiver, std::move(reply));
}

void AccountServerClient::registerAccount(const QString& name, const QString& email,
                                          const QString& password, const QObject* receiver,
                                          Reply reply)
{
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    post(QStringLiteral("/v1/accounts"), QJsonDocument(body).toJson(QJsonDocument::Compact),
         receiver, std::move(reply));
}

void AccountServerClient::changePassword(const QString& email, const QString& password,
                                         const QString& newPassword, const QObject* receiver,
                                         Reply reply)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("new_password"), newPassword}};
    post(QStringLiteral("/v1/accounts/password"),
         QJsonDocument(body).toJson(QJsonDocument::Compact), receiver, std::move(reply));
}

void AccountServerClient::deleteAccount(const QString& email, const QString& password,
                                        const QObject* receiver, Reply reply)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    // Deletion is a POST to a path of its own, with the e-mail and password in the body, so it
    // shares post() and its handling of answers with the other requests.
    post(QStringLiteral("/v1/accounts/deletion"),
         QJsonDocument(body).toJson(QJsonDocument::Compact), receiver, std::move(reply));
}

void AccountServerClient::post(const QString& path, const QByteArray& body, const QObject* receiver,
                               Reply reply)
{
    // The answer travels through a courier connected to the receiver, as the
    // embedded store's do: queued, so never from inside this call, and
    // dropped by Qt once the receiver is gone.
    auto* courier = new AnswerCourier;
    // Without a receiver or a reply to call, the request is still sent and its answer goes
    // nowhere.
    if (receiver && reply) {
        QObject::connect(courier, &AnswerCourier::answered, receiver, std::move(reply),
                         Qt::QueuedConnection);
    }

    QUrl url = m_address.url;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("%1/%2").arg(QCoreApplication::applicationName(),
                                                  QCoreApplication::applicationVersion()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A copy of the default settings, changed for this request alone. The extra authorities are
    // added to those already trusted and do not replace them, so a server with a publicly signed
    // certificate still works.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_address.extraAuthorities.isEmpty())
        tls.addCaCertificates(m_address.extraAuthorities);
    request.setSslConfiguration(tls);

    // Made at the first request: the game makes its client before its
    // application object exists.
    if (!m_network) {
        m_network = new QNetworkAccessManager;
        // The API never redirects; following one could carry a password
        // elsewhere.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    // The handlers below are connected after the request is started, which misses nothing: the
    // reply reports its progress from the event loop, once this function has returned.
    QNetworkReply* networkReply = m_network->post(request, body);
    // Shared by the handlers, which outlive this call; it goes when the reply and its connections
    // do.
    auto exchange = std::make_shared<Exchange>();
    const QString server = m_address.url.toDisplayString();

    // Certificate errors are only noted: the handshake then fails, and
    // nothing is sent.
    QObject::connect(
        networkReply, &QNetworkReply::sslErrors, networkReply,
        [exchange](const QList<QSslError>& errors) { exchange->certificateErrors = errors; });
    QObject::connect(networkReply, &QNetworkReply::readyRead, networkReply,
                     [networkReply, exchange] {
                         // The body is not read before the reply finishes, so bytesAvailable()
                         // counts all of it so far. Exactly 65,536 bytes still pass; one more ends
                         // the request.
                         if (networkReply->bytesAvailable() > largestAnswer) {
                             exchange->tooLarge = true;
                             networkReply->abort();
                         }
                     });
    auto* deadline = new QTimer(networkReply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, networkReply, [networkReply, exchange] {
        exchange->timedOut = true;
        networkReply->abort();
    });
    // Started once and not restarted when data arrives, so it limits the whole exchange,
    // connecting included, and a server that sends a byte now and then cannot stretch it. As a
    // child of the reply, the timer goes with it.
    deadline->start(m_deadline);
    QObject::connect(networkReply, &QNetworkReply::finished, networkReply,
                     [networkReply, exchange, courier, server] {
                         const AccountAnswer answer = readAnswer(*networkReply, *exchange, server);
                         emit courier->answered(answer);
                         // The queued answer is already with the receiver's event queue, holding
                         // its own copy, so the courier is no longer needed.
                         delete courier;
                         // The reply is still emitting its signal here, so it must not be deleted
                         // until control is back in the event loop.
                         networkReply->deleteLater();
                     });
}

} // namespace accounts
