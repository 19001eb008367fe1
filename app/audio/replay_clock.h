#pragma once

#include "audio/cycle_clock.h"
#include "audio/stream.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

// Virtual time for replaying a recording through the speech tracker faster than real time:
// the recording's PCM arrives on `stream` exactly as time advances, in 100 ms chunks as a
// microphone delivers it, and the tracker's timer fires when time reaches it. Time advances
// only by advance() (a transcription taking its time) and by run() (waiting for the timer).
class ReplayClock : public CycleClock {
public:
    explicit ReplayClock(QByteArray pcm);

    std::shared_ptr<PcmStream> stream() const { return m_stream; }
    // Audio time so far, in seconds: what the microphone has delivered.
    double audioSeconds() const;

    qint64 nowMs() const override { return m_nowMs; }
    void arm(int ms, std::function<void()> run) override;
    void cancel() override;

    // Moves time on, delivering the audio of that span; the stream ends with the recording.
    void advance(qint64 ms);
    // Fires the pending timer after advancing to it, until time passes untilMs or nothing is
    // pending. While a fired cycle has armed nothing yet (a transcription in flight),
    // `waitWhileBusy` runs until it returns false.
    void run(qint64 untilMs, const std::function<bool()>& waitWhileBusy = {});

private:
    QByteArray m_pcm;
    qsizetype m_delivered = 0;
    qint64 m_nowMs = 0;
    std::shared_ptr<PcmStream> m_stream;
    std::optional<qint64> m_dueMs;
    std::function<void()> m_run;
};
