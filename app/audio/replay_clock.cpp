/*
 * Replays PCM on a time that moves only when told to. The clock's own timer and those from timer()
 * register a Pending entry in one list, from which run() picks the earliest, advances to it and
 * fires it. advance() delivers the audio on the way, so a timer sees the chunks due up to its time
 * before it runs.
 */
#include "audio/replay_clock.h"

#include <algorithm>

namespace {
constexpr qint64 chunkMs = 100;
// 16 samples of 2 bytes each, for 16 kHz mono Int16.
constexpr qsizetype bytesPerMs = 32;
} // namespace

class ReplayClock::Timer : public CycleClock {
public:
    // The list holds the address of m_pending, so the destructor must take it out again before the
    // entry disappears.
    explicit Timer(ReplayClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(&m_pending); }
    ~Timer() override { m_clock.m_timers.remove(&m_pending); }

    qint64 nowMs() const override { return m_clock.m_nowMs; }
    void arm(int ms, std::function<void()> run) override {
        m_pending.dueMs = m_clock.m_nowMs + ms;
        m_pending.run = std::move(run);
    }
    void cancel() override { m_pending = {}; }

private:
    ReplayClock& m_clock;
    Pending m_pending;
};

ReplayClock::ReplayClock(QByteArray pcm) : m_pcm(std::move(pcm)), m_stream(std::make_shared<PcmStream>()) {
    m_timers.push_back(&m_own);
}

ReplayClock::~ReplayClock() = default;

double ReplayClock::audioSeconds() const {
    return double(m_delivered) / (bytesPerMs * 1000);
}

void ReplayClock::arm(int ms, std::function<void()> run) {
    m_own.dueMs = m_nowMs + ms;
    m_own.run = std::move(run);
}

void ReplayClock::cancel() {
    m_own = {};
}

std::unique_ptr<CycleClock> ReplayClock::timer() {
    return std::make_unique<Timer>(*this);
}

void ReplayClock::advance(qint64 ms) {
    const qint64 target = m_nowMs + ms;
    while (m_nowMs < target) {
        // Steps to the next multiple of 100 or to the target, whichever is nearer: from 250 to 420
        // time stops at 300, 400 and 420. Audio is delivered at 300 and 400 only; the rest waits
        // for 500.
        m_nowMs = std::min(target, (m_nowMs / chunkMs + 1) * chunkMs);
        if (m_nowMs % chunkMs != 0)
            continue;
        const qsizetype end = std::min(m_pcm.size(), m_nowMs * bytesPerMs);
        if (m_delivered < end) {
            const QByteArray chunk = m_pcm.mid(m_delivered, end - m_delivered);
            m_delivered = end;
            m_stream->add(chunk);
        }
        if (m_delivered == m_pcm.size())
            m_stream->close();
    }
}

ReplayClock::Pending* ReplayClock::_nextDue() const {
    Pending* next = nullptr;
    for (Pending* pending : m_timers) {
        // The strict comparison lets the timer registered first win when two fall due together.
        if (pending->dueMs && (!next || *pending->dueMs < *next->dueMs))
            next = pending;
    }
    return next;
}

void ReplayClock::run(qint64 untilMs, const std::function<bool()>& waitWhileBusy) {
    for (Pending* due = _nextDue(); due && *due->dueMs <= untilMs; due = _nextDue()) {
        // A timer may be overdue when a fired one has advanced time itself; it then fires at once,
        // without time going back.
        advance(std::max<qint64>(0, *due->dueMs - m_nowMs));
        // Emptied before it fires, so that the callback can arm the same timer again, and moved to
        // a local so that it survives the timer's destruction.
        const std::function<void()> fire = std::exchange(*due, {}).run;
        fire();
        // The fired timer may have been destroyed by its own run: look it up again.
        while (waitWhileBusy && std::find(m_timers.begin(), m_timers.end(), due) != m_timers.end() &&
               !due->dueMs && waitWhileBusy()) {
        }
    }
}
