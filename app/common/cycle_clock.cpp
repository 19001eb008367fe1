/*
 * Keeps one callback beside a single-shot timer; arming replaces both, so an earlier callback can
 * no longer run.
 */
#include "common/cycle_clock.h"

#include <chrono>

SystemCycleClock::SystemCycleClock() {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback leaves the member before it runs, so it may arm the clock again without
        // losing the new one.
        if (const std::function<void()> run = std::exchange(m_run, nullptr))
            run();
    });
}

qint64 SystemCycleClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemCycleClock::arm(int ms, std::function<void()> run) {
    m_run = std::move(run);
    m_timer.start(ms);
}

void SystemCycleClock::cancel() {
    m_timer.stop();
    m_run = nullptr;
}
