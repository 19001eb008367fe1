#include "cpu_load.h"

#ifdef Q_OS_WIN
#include "cpu_load_windows.h"
#else
#include "cpu_load_linux.h"
#endif

QCoro::Task<std::optional<double>> systemCpuPercent() {
    try {
#ifdef Q_OS_WIN
        // Remembers for the life of the process which source works.
        static WindowsCpuLoad windowsLoad;
        std::optional<double> percent = co_await windowsLoad.percent();
#else
        std::optional<double> percent = co_await linuxCpuPercent();
#endif
        co_return percent;
    } catch (...) {
        // Only an allocation failure gets here (the sources report failure as none): the sys
        // line then shows "?" for the CPU and the next sample asks again.
        co_return std::nullopt;
    }
}
