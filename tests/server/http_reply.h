// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>

// One answer as the server sent it.
struct HttpReply
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in small letters
    QByteArray body;

    QJsonObject json() const;
};
