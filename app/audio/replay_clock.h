#pragma once

#include "audio/stream.h"
#include "common/cycle_clock.h"

#include <QByteArray>

#include <functional>
#include <list>
#include <memory>
#include <optional>

// Virtual time for replaying a recording through the speech tracker faster than real time:
// the recording's PCM arrives on `stream` exactly as time advances, in 100 ms chunks as a
// microphone delivers it, and the tracker's timer fires when time reaches it. Time advances
// only by advance() (a transcription taking its time) and by run() (waiting for a timer).
// The clock is itself one timer; timer() adds more on the same time, for the other timers of
// a prompting run.
class ReplayClock : public CycleClock {
public:
    explicit ReplayClock(QByteArray pcm = {});
    ~ReplayClock() override;

    std::shared_ptr<PcmStream> stream() const { return m_stream; }
    // Audio time so far, in seconds: what the microphone has delivered.
    double audioSeconds() const;

    qint64 nowMs() const override { return m_nowMs; }
    void arm(int ms, std::function<void()> run) override;
    void cancel() override;

    // Another timer on this clock's time; it must not outlive the clock.
    std::unique_ptr<CycleClock> timer();

    // Moves time on, delivering the audio of that span; the stream ends with the recording.
    void advance(qint64 ms);
    // Fires the pending timers in the order they fall due, advancing to each, until time
    // passes untilMs or nothing is pending. While a fired timer has armed nothing again (a
    // transcription in flight), `waitWhileBusy` runs until it returns false.
    void run(qint64 untilMs, const std::function<bool()>& waitWhileBusy = {});

private:
    struct Pending {
        std::optional<qint64> dueMs;
        std::function<void()> run;
    };
    class Timer;

    Pending* _nextDue() const;

    QByteArray m_pcm;
    qsizetype m_delivered = 0;
    qint64 m_nowMs = 0;
    std::shared_ptr<PcmStream> m_stream;
    Pending m_own;
    std::list<Pending*> m_timers;
};
