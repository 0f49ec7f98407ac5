// SPDX-License-Identifier: MIT

#include "server/http_answer.h"

#include <QJsonDocument>

namespace server {

// Builds answers in layers: retryLater() extends a refusal(), which is itself a json() answer, so
// all three carry the same content type, version and caching headers. A header meant for every
// answer therefore belongs in json().
QByteArray HttpAnswer::apiVersions()
{
    return QByteArrayLiteral("1");
}

HttpAnswer HttpAnswer::json(int status, const QJsonObject& body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    answer.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Quillabee-Api-Versions"), apiVersions()},
        // Answers about accounts are for the one who asked, and only now.
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")},
    };
    return answer;
}

HttpAnswer HttpAnswer::refusal(int status, const char* code, const QString& message)
{
    return json(status, {{QStringLiteral("error"), QString::fromLatin1(code)},
                         {QStringLiteral("message"), message}});
}

HttpAnswer HttpAnswer::retryLater(int status, const char* code, const QString& message,
                                  std::chrono::seconds wait)
{
    HttpAnswer answer = refusal(status, code, message);
    // Appended, since assigning would drop the headers json() set. The value is a plain count of
    // seconds: a wait of 90 s is sent as "90".
    answer.headers.append(
        {QByteArrayLiteral("Retry-After"), QByteArray::number(qint64(wait.count()))});
    return answer;
}

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // Header names ignore case in HTTP, so "retry-after" finds "Retry-After"; with duplicates,
        // the first one wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace server
