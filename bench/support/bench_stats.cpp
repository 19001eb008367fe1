/*
 * Provides the CPU clock and the percentile used in benchmark reports.
 */
#include "bench_stats.h"

#include <algorithm>
#include <ctime>

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index: 2.7 becomes 3.
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}
