// SPDX-License-Identifier: MIT

#include "bench/server/cpu_pinning.h"

#include <QStringList>

#include <pthread.h>
#include <sched.h>

std::vector<int> parseCpus(const QString& text)
{
    std::vector<int> cpus;
    for (const QString& cpu : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        cpus.push_back(cpu.toInt());
    return cpus;
}

void pinThisThread(const std::vector<int>& cpus)
{
    if (cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
