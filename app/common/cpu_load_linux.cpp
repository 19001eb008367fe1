/*
 * Measures CPU load by reading the cumulative tick counters twice, one second apart, and dividing
 * the growth of busy time by the growth of total time. The file reads run on a thread pool and the
 * pause is a timer, so the event loop stays free; a failed reading gives none.
 */
#include "cpu_load_linux.h"

#include "common/async.h"

#include <QCoroFuture>
#include <QFile>
#include <QList>
#include <QtConcurrent>

#include <chrono>

namespace {

std::optional<CpuTimes> readProcStat() {
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseProcStat(file.readLine());
}

} // namespace

std::optional<CpuTimes> parseProcStat(const QByteArray& procStat) {
    const QList<QByteArray> fields = procStat.left(procStat.indexOf('\n')).simplified().split(' ');
    if (fields.size() < 5 || fields[0] != "cpu")
        return std::nullopt;
    CpuTimes times;
    // user nice system idle iowait irq softirq steal; guest time is already counted in user.
    for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
        bool ok = false;
        const quint64 ticks = fields[i].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        times.total += ticks;
        // Fields 4 and 5, idle and iowait, count in the total only: "cpu 10 0 10 70 10" gives
        // total 100 and busy 20.
        if (i != 4 && i != 5)
            times.busy += ticks;
    }
    return times;
}

std::optional<double> cpuPercentBetween(const CpuTimes& before, const CpuTimes& after) {
    // Equal totals would divide by zero, and a counter that went backwards would wrap the unsigned
    // differences.
    if (after.total <= before.total || after.busy < before.busy)
        return std::nullopt;
    return 100.0 * double(after.busy - before.busy) / double(after.total - before.total);
}

QCoro::Task<std::optional<double>> linuxCpuPercent() {
    const std::optional<CpuTimes> before = co_await QtConcurrent::run(readProcStat);
    co_await waitFor(std::chrono::seconds(1));
    const std::optional<CpuTimes> after = co_await QtConcurrent::run(readProcStat);
    co_return before&& after ? cpuPercentBetween(*before, *after) : std::nullopt;
}
