// SPDX-License-Identifier: MIT

#include "bench/server/process_usage.h"

#include <QFile>
#include <QList>

#include <unistd.h>

// Both functions add up one figure over a list of process ids from their /proc files. A process
// whose file cannot be opened, as when it has ended, adds nothing, and an empty list gives 0.
double processorSeconds(const std::vector<qint64>& processes)
{
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    double seconds = 0;
    for (const qint64 pid : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command's closing ")": state is field 3, utime 14 and
        // stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The first piece is field 3, so field 14 is at index 11 and field 15 at index 12.
        if (fields.size() > 12)
            seconds +=
                double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticksPerSecond;
    }
    return seconds;
}

long proportionalKiB(const std::vector<qint64>& processes)
{
    long kib = 0;
    for (const qint64 pid : processes) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            // The colon keeps out longer names such as "Pss_Anon:"; "Pss:   1234 kB" adds 1234.
            if (line.startsWith("Pss:"))
                kib += line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return kib;
}
