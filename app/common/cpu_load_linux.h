#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

// Cumulative CPU time of the whole system from the "cpu" line of /proc/stat, in ticks.
struct CpuTimes {
    quint64 busy = 0;
    quint64 total = 0;
};

std::optional<CpuTimes> parseProcStat(const QByteArray& procStat);

// Share of the time between two readings that the CPUs were busy, in percent.
std::optional<double> cpuPercentBetween(const CpuTimes& before, const CpuTimes& after);

// System-wide CPU load over one second, from two readings of /proc/stat.
QCoro::Task<std::optional<double>> linuxCpuPercent();
