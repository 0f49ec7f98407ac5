// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace server {

// One answer: its status, its JSON body and every header of ours (the HTTP
// library adds the length and connection headers).
struct HttpAnswer
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The versions of the API this server speaks, as the header every answer
    // carries writes them.
    static QByteArray apiVersions();

    static HttpAnswer json(int status, const QJsonObject& body);
    // {"error": code, "message": message}
    static HttpAnswer refusal(int status, const char* code, const QString& message);
    // A refusal that tells the client to try again after `wait`.
    static HttpAnswer retryLater(int status, const char* code, const QString& message,
                                 std::chrono::seconds wait);

    // The value of a header, empty when it has none. For tests and the log.
    QByteArray header(const QByteArray& name) const;
};

} // namespace server
