// SPDX-License-Identifier: MIT

#include "server/request_log.h"

#include <cstdio>

namespace server {

namespace RequestLog {

namespace {

// What a client sent is shown only as printable ASCII, and cut short, so no
// request can forge a line of its own or flood the log.
QByteArray printable(const QByteArray& text, qsizetype longest)
{
    QByteArray shown = text.left(longest);
    for (char& c : shown) {
        if (c < 0x21 || c > 0x7e)
            c = '?';
    }
    if (text.size() > longest)
        shown += "...";
    return shown.isEmpty() ? QByteArrayLiteral("-") : shown;
}

} // namespace

QByteArray line(const QByteArray& method, const QByteArray& target, int status,
                std::chrono::steady_clock::duration duration, const QByteArray& client)
{
    const qsizetype query = target.indexOf('?');
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
    return printable(method, 16) + ' ' + printable(query < 0 ? target : target.left(query), 200) +
           ' ' + QByteArray::number(status) + ' ' +
           QByteArray::number(qint64(milliseconds.count())) + " ms " + printable(client, 64);
}

void write(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    // One call per line: stderr is unbuffered, and a single write of a
    // short line is not interleaved with another thread's.
    std::fwrite(whole.constData(), 1, std::size_t(whole.size()), stderr);
}

} // namespace RequestLog

} // namespace server
