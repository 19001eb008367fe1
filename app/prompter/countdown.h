#pragma once

#include "common/cycle_clock.h"

#include <functional>
#include <memory>

// The count before a prompting run starts: it runs for whole seconds on its clock, tells the
// seconds left (the number shown) and calls its end once, when the time is up or when it is
// skipped.
class Countdown {
public:
    Countdown(std::unique_ptr<CycleClock> clock, std::function<void()> onEnd);

    // Begins counting `seconds` down; a countdown already running starts over.
    void start(int seconds);
    // Ends it now, as if the time were up; does nothing unless it runs.
    void skip();
    bool running() const { return m_running; }
    // The number to show: the whole seconds left, rounded up (3, 2, 1); 0 unless it runs.
    int secondsLeft() const;

private:
    void _end();

    std::unique_ptr<CycleClock> m_clock;
    std::function<void()> m_onEnd;
    bool m_running = false;
    qint64 m_endsAtMs = 0;
};
