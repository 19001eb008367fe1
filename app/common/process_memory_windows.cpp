/*
 * Asks Windows for this process's counters and returns the working set, or no value when the call
 * fails.
 */
#include "process_memory.h"

#ifdef Q_OS_WIN

#include <windows.h>

#include <psapi.h>

std::optional<qint64> residentMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return std::nullopt;
    return static_cast<qint64>(counters.WorkingSetSize);
}

#endif
