/*
 * Counts whole seconds down on an injected clock and calls one end callback, either from the
 * clock's alarm or from skip(). Both ways meet in _end().
 */
#include "prompter/countdown.h"

Countdown::Countdown(std::unique_ptr<CycleClock> clock, std::function<void()> onEnd)
    : m_clock(std::move(clock)), m_onEnd(std::move(onEnd)) {}

void Countdown::start(int seconds) {
    m_running = true;
    m_endsAtMs = m_clock->nowMs() + qint64(seconds) * 1000;
    m_clock->arm(seconds * 1000, [this] { _end(); });
}

void Countdown::skip() {
    if (!m_running)
        return;
    // Without this the alarm still armed would call _end() a second time.
    m_clock->cancel();
    _end();
}

int Countdown::secondsLeft() const {
    if (!m_running)
        return 0;
    const qint64 leftMs = std::max<qint64>(0, m_endsAtMs - m_clock->nowMs());
    // Rounds up: 2001 ms left shows 3, 2000 ms shows 2, and 1 ms still shows 1.
    return int((leftMs + 999) / 1000);
}

void Countdown::_end() {
    // Cleared before the callback, so the callback sees the countdown as over and may start it
    // again without that start being undone here.
    m_running = false;
    m_onEnd();
}
