// SPDX-License-Identifier: MIT

#include "tests/server/https_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>

// Speaks HTTP/1.1 by hand over one blocking TLS socket. Static builders compose the raw request
// bytes, send() writes them, and readReply() cuts one whole answer off the front of m_received.
// That buffer is shared with hasReply() and waitUntilClosed(), so bytes taken in by one call are
// still there for the next. connectTo() has to succeed before anything is sent. answersAtOnce()
// drives many such clients and counts their answers by kind.
HttpsClient::HttpsClient(const QString& authorityFile)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(authorityFile));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket.setSslConfiguration(configuration);
}

bool HttpsClient::connectTo(quint16 port, const QHostAddress& from)
{
    // The local address has to be bound before connecting, as it becomes the source address of the
    // connection. A null address leaves that choice to the system.
    if (!from.isNull() && !m_socket.bind(from))
        return false;
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!m_socket.waitForEncrypted(30'000))
        return false;
    // The end of the handshake is sent at once, as an event loop would, so
    // that a client that says nothing more is idle on the server's side too,
    // not still in its handshake.
    m_socket.flush();
    return true;
}

QByteArray HttpsClient::request(const QByteArray& method, const QByteArray& path,
                                const QByteArray& body, const QByteArray& contentType,
                                bool withLength)
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    // A GET without a body carries no length, while a POST with an empty body still says 0.
    if (withLength && (method != "GET" || !body.isEmpty()))
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The chunk's size is written in hexadecimal, so a body of 26 bytes is announced as 1a. The
    // chunk of size 0 after it ends the body.
    if (!withLength && !body.isEmpty()) {
        // Chunked: a body whose length is not said up front.
        return bytes + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) +
               "\r\n" + body + "\r\n0\r\n\r\n";
    }
    return bytes + "\r\n" + body;
}

QByteArray HttpsClient::signUpBody(const QString& email, const QString& password,
                                   const QString& name)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("email"), email},
                                     {QStringLiteral("password"), password}})
        .toJson(QJsonDocument::Compact);
}

QByteArray HttpsClient::signInBody(const QString& email, const QString& password)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                     {QStringLiteral("password"), password}})
        .toJson(QJsonDocument::Compact);
}

QByteArray HttpsClient::signUpRequest(const QString& email, const QString& password)
{
    return request("POST", "/v1/accounts", signUpBody(email, password));
}

QByteArray HttpsClient::signInRequest(const QString& email, const QString& password)
{
    return request("POST", "/v1/sessions", signInBody(email, password));
}

bool HttpsClient::send(const QByteArray& bytes)
{
    if (m_socket.write(bytes) != bytes.size())
        return false;
    // One deadline covers all rounds of the loop. A single wait may return after only part of the
    // bytes has gone, hence the repeated check of bytesToWrite().
    QDeadlineTimer deadline(30'000);
    while (m_socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    return m_socket.bytesToWrite() == 0;
}

std::optional<HttpReply> HttpsClient::readReply(int milliseconds, bool toHead)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        const qsizetype headerEnd = m_received.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            HttpReply reply;
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // takes off below.
            const QList<QByteArray> lines = m_received.left(headerEnd).split('\n');
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            // "HTTP/1.1 201 Created" gives 201; a line without a second word gives 0.
            reply.status = statusLine.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                // Lines without a name before the colon are skipped. When a name comes twice, the
                // later value replaces the earlier one.
                if (colon > 0) {
                    reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                         lines.at(i).mid(colon + 1).trimmed());
                }
            }
            const qsizetype length =
                toHead ? 0 : reply.headers.value("content-length").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of
            // 20, 124 bytes must be there. Only those are removed, so the start of a following
            // answer stays for the next call.
            if (m_received.size() >= headerEnd + 4 + length) {
                reply.body = m_received.mid(headerEnd + 4, length);
                m_received.remove(0, headerEnd + 4 + length);
                return reply;
            }
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // Bytes already waiting in the socket are taken without a wait, since a wait would be for
        // new ones.
        if (m_socket.bytesAvailable() == 0 &&
            !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The wait also fails when the server closes the connection, so bytes that came just
            // before are looked for once more before giving up.
            if (m_socket.bytesAvailable() == 0)
                return std::nullopt;
        }
        m_received += m_socket.readAll();
    }
}

std::optional<HttpReply> HttpsClient::exchange(const QByteArray& bytes, int milliseconds)
{
    if (!send(bytes))
        return std::nullopt;
    return readReply(milliseconds);
}

bool HttpsClient::hasReply()
{
    // A wait of zero lets the socket take in what has already arrived, without blocking.
    m_socket.waitForReadyRead(0);
    m_received += m_socket.readAll();
    const qsizetype headerEnd = m_received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QByteArray head = m_received.left(headerEnd).toLower();
    // The line feed in front ties the match to the start of a line. The pattern is 16 bytes long,
    // so field + 16 is the first byte after the colon.
    const qsizetype field = head.indexOf("\ncontent-length:");
    const qsizetype length = field < 0
                                 ? 0
                                 : head.mid(field + 16, head.indexOf('\r', field + 1) - field - 16)
                                       .trimmed()
                                       .toLongLong();
    return m_received.size() >= headerEnd + 4 + length;
}

bool HttpsClient::waitUntilClosed(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        // Late bytes are kept, so an answer sent just before the close can still be read with
        // readReply().
        m_received += m_socket.readAll();
    }
    // A client that never connected is in this state too and gives true at once.
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

bool HttpsClient::isOpen() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

QMap<QByteArray, int> answersAtOnce(const std::vector<std::unique_ptr<HttpsClient>>& clients,
                                    const QList<QByteArray>& requests)
{
    QMap<QByteArray, int> answers;
    // Needs a request for each client at the same index.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients.at(i)->send(requests.at(qsizetype(i))))
            ++answers["none"];
    }
    for (const auto& client : clients) {
        const auto reply = client->readReply();
        if (!reply) {
            ++answers["none"];
            continue;
        }
        QByteArray kind = QByteArray::number(reply->status);
        const QString code = reply->json().value(QStringLiteral("error")).toString();
        // A reply without an error code, or with a body that is not a JSON object, is counted by
        // its status alone.
        if (!code.isEmpty())
            kind += ' ' + code.toUtf8();
        ++answers[kind];
    }
    return answers;
}
