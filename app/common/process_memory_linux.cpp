/*
 * Multiplies the resident page count by the page size: 2560 pages of 4096 bytes give 10485760.
 */
#include "process_memory.h"

#ifndef Q_OS_WIN

#include <QFile>

#include <unistd.h>

// /proc/self/statm: total program size, then resident pages.
std::optional<qint64> residentMemoryBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    bool ok = false;
    // A missing second field leaves ok false and so ends like an unreadable number, without a
    // value.
    const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return pages * ::sysconf(_SC_PAGESIZE);
}

#endif
