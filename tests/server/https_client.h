// SPDX-License-Identifier: MIT

#pragma once

#include "tests/server/http_reply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QSslCertificate>
#include <QSslSocket>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A test's own HTTPS/1.1 client over one connection, blocking, that trusts
// only the fixture's authority and sends whatever bytes a test needs,
// broken requests included.
class HttpsClient
{
public:
    explicit HttpsClient(const QString& authorityFile);

    // Connects and finishes the TLS handshake; `from` picks the client's own
    // loopback address (127.0.0.2, ...), so a test can be another client
    // address without leaving the machine.
    bool connectTo(quint16 port, const QHostAddress& from = QHostAddress());

    static QByteArray request(const QByteArray& method, const QByteArray& path,
                              const QByteArray& body = {},
                              const QByteArray& contentType = "application/json",
                              bool withLength = true);
    // The body of a sign-up or a sign-in.
    static QByteArray signUpBody(const QString& email, const QString& password,
                                 const QString& name = QStringLiteral("Ada"));
    static QByteArray signInBody(const QString& email, const QString& password);
    // Whole requests with those bodies, as the game sends them.
    static QByteArray signUpRequest(const QString& email, const QString& password);
    static QByteArray signInRequest(const QString& email, const QString& password);

    // Sends and waits until the bytes have left.
    bool send(const QByteArray& bytes);
    // The next answer; empty when none came whole within the time. An answer
    // to HEAD has no body, whatever its Content-Length says.
    std::optional<HttpReply> readReply(int milliseconds = 60'000, bool toHead = false);
    // send() then readReply().
    std::optional<HttpReply> exchange(const QByteArray& bytes, int milliseconds = 60'000);
    // Whether a whole answer has arrived, without waiting for one.
    bool hasReply();
    // True once the server has closed the connection, within the time.
    bool waitUntilClosed(int milliseconds);
    bool isOpen() const;
    // The certificate the server showed in the handshake.
    QSslCertificate peerCertificate() const { return m_socket.peerCertificate(); }

private:
    QSslSocket m_socket;
    QByteArray m_received;
};

// Sends each client its request, all before any answer is read, then reads
// every answer: how many came of each kind, as "201" or "409 email_taken"
// (the status and the refusal's code), "none" for a client that got none.
QMap<QByteArray, int> answersAtOnce(const std::vector<std::unique_ptr<HttpsClient>>& clients,
                                    const QList<QByteArray>& requests);
