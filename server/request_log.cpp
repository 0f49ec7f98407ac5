// SPDX-License-Identifier: MIT

#include "server/request_log.h"

#include "server/client_address.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace server {

namespace {

// What a client sent is shown only as printable ASCII, and cut short, so no
// request can forge a line of its own or flood the log.
QByteArray printable(const QByteArray& text, qsizetype longest)
{
    // Cut first, so the loop never runs over more than `longest` bytes. A space counts as
    // unprintable here, which keeps the fields of a line apart. Bytes from 0x80 up become '?'
    // whether char is signed (they are negative) or not (they are above 0x7e).
    QByteArray shown = text.left(longest);
    for (char& c : shown) {
        if (c < 0x21 || c > 0x7e)
            c = '?';
    }
    if (text.size() > longest)
        shown += "...";
    return shown.isEmpty() ? QByteArrayLiteral("-") : shown;
}

// 4,211: a count an operator reads at a glance.
QByteArray grouped(qint64 count)
{
    return QLocale(QLocale::English).toString(count).toLatin1();
}

} // namespace

RequestLog::RequestLog(std::function<void(const QByteArray&)> output, Clock::duration window)
    : m_output(std::move(output)), m_window(window)
{}

QByteArray RequestLog::line(const QByteArray& method, const QByteArray& target, int status,
                            Clock::duration duration, const QByteArray& client)
{
    const qsizetype query = target.indexOf('?');
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
    return printable(method, 16) + ' ' + printable(query < 0 ? target : target.left(query), 200) +
           ' ' + QByteArray::number(status) + ' ' +
           QByteArray::number(qint64(milliseconds.count())) + " ms " + printable(client, 64);
}

bool RequestLog::admit(const QByteArray& client, int status, Clock::time_point now)
{
    // Comes before the lookup, so a network whose window is over starts a new one with fresh lines
    // instead of adding to the old count.
    endWindowsLocked(now);
    const QByteArray network = printable(ClientAddress::network(client), 64);
    Window* open = m_windows.find(network);
    if (!open) {
        // The oldest window ends early rather than be forgotten.
        m_windows.dropStale([this, now](const Window& oldest) {
            if (m_windows.size() < mostClients)
                return false;
            summarise(oldest, now - oldest.started);
            return true;
        });
        // Called only to open a window, not for later requests in it, so the table stays in the
        // order of start times.
        open = &m_windows.touch(network);
        open->network = network;
        open->started = now;
    }
    // With 20 lines per window, the 21st request finds `written` at 20 and is counted instead.
    if (open->written < linesPerWindow) {
        ++open->written;
        return true;
    }
    ++open->counted;
    ++open->statuses[status];
    return false;
}

void RequestLog::endWindows(Clock::time_point now)
{
    // admit() uses the Locked form directly, since write() already holds this mutex and a thread
    // cannot take it twice.
    const std::lock_guard lock(m_mutex);
    endWindowsLocked(now);
}

void RequestLog::endWindowsLocked(Clock::time_point now)
{
    // A window exactly m_window old has ended. Its summary gives m_window as the length, however
    // late it is noticed.
    m_windows.dropStale([this, now](const Window& oldest) {
        if (now - oldest.started < m_window)
            return false;
        summarise(oldest, m_window);
        return true;
    });
}

void RequestLog::endAll(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    m_windows.dropStale([this, now](const Window& oldest) {
        summarise(oldest, now - oldest.started);
        return true;
    });
}

// Runs with m_mutex held, so the output must not call back into this log. The length is capped at
// m_window: with 10 s windows, 2.1 s reads as 3 and 25 s as 10.
void RequestLog::summarise(const Window& ended, Clock::duration length)
{
    // A network that stayed within its written lines has nothing left to tell.
    if (ended.counted == 0)
        return;
    // Whole seconds, rounded up: "in the last 0 s" would read as nothing.
    const auto seconds = std::max<qint64>(
        1, std::chrono::ceil<std::chrono::seconds>(std::min<Clock::duration>(length, m_window))
               .count());
    QByteArray summary = "and " + grouped(ended.counted) + " more requests from " + ended.network +
                         " in the last " + QByteArray::number(seconds) + " s:";
    const char* separator = " ";
    for (const auto& [status, count] : ended.statuses) {
        summary += separator + grouped(count) + " answered " + QByteArray::number(status);
        separator = ", ";
    }
    m_output(summary);
}

void RequestLog::writeToStderr(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    std::fwrite(whole.constData(), 1, std::size_t(whole.size()), stderr);
}

} // namespace server
