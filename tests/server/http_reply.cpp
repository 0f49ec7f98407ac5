// SPDX-License-Identifier: MIT

#include "tests/server/http_reply.h"

#include <QJsonDocument>

// Parses the body; anything but a JSON object comes back empty.
QJsonObject HttpReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}
