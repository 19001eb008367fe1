/*
 * Extrapolates a display position between irregular confirmations. confirm() stores the engine's
 * position and blends the observed speed into rate; tick() moves display by rate times the elapsed
 * time, up to the confirmed position plus _cap(). Both read the same clock, and until a confirm()
 * has changed the position, tick() leaves display where it is.
 */
#include "engine/predictive_scroll.h"

#include <algorithm>
#include <cmath>

using std::chrono::microseconds;

namespace {

std::chrono::microseconds steadyNow() {
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Intervals count in whole milliseconds.
double secondsBetween(microseconds earlier, microseconds later) {
    return double((later - earlier).count() / 1000) / 1000;
}

} // namespace

PredictiveScroller::PredictiveScroller(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNow)) {}

void PredictiveScroller::reset() {
    display = 0;
    confirmed = 0;
    rate = 2.5;
    backlog = 0;
    lastChangeAt.reset();
    lastTickAt.reset();
}

void PredictiveScroller::confirm(qint64 position) {
    const microseconds now = m_clock();
    if (lastChangeAt) {
        const double dt = secondsBetween(*lastChangeAt, now);
        const qint64 advance = position - confirmed;
        // Example: 6 tokens in 2 s are 3 per second, so a rate of 2.5 becomes 0.65 × 2.5 + 0.35 ×
        // 3 = 2.675. Jumps back and very short or long gaps leave the rate alone.
        if (advance > 0 && dt > 0.15 && dt < 6.0) {
            const double inst = double(advance) / dt;
            if (std::isfinite(inst) && inst > 0 && inst < 20)
                rate = 0.65 * rate + 0.35 * inst;
        }
    }
    const qint64 previous = confirmed;
    confirmed = position;
    if (position != previous)
        lastChangeAt = now;
    // Only raised here; after a jump back, tick() lowers display gradually at retreatRate.
    if (display < double(position))
        display = double(position);
}

double PredictiveScroller::tick(bool hold, double backlogSeconds) {
    backlog = backlogSeconds;
    const microseconds now = m_clock();
    if (!lastChangeAt)
        return display;
    const std::optional<microseconds> previous = lastTickAt;
    lastTickAt = now;
    if (!previous)
        return display;
    const double dt = secondsBetween(*previous, now);
    // A tick after a pause only restarts the clock.
    if (dt <= 0 || dt > 0.5)
        return display;
    const bool stopped = now - *lastChangeAt >= holdAfter;
    const double limit = double(confirmed) + _cap();
    const double target = stopped ? double(confirmed) : limit;
    if (display > target) {
        display = std::max(target, display - retreatRate * dt);
        return display;
    }
    if (stopped || hold)
        return display;
    display = std::min(display + rate * dt, limit);
    return display;
}

double PredictiveScroller::_cap() const {
    // Rate 2.5 with 2 s of backlog gives ceil(5) + 1 = 6; no backlog gives 1, raised to minLead.
    return std::clamp(std::ceil(rate * backlog) + 1, minLead, maxLead);
}
