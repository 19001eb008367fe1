#pragma once

#include "audio/script_context.h"
#include "audio/stream.h"
#include "audio/transcriber.h"
#include "audio/voice_tracker.h"
#include "common/cycle_clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Engine;

// The tracker's timing: what its cycle uses and what its "config" line reports.
struct TrackerTiming {
    // The first window, and the window again after a model downgrade.
    int windowMs = 3000;
    // The delay between cycles, until slow cycles drop it to 0.
    int hopMs = 500;
    // The limit of window growth.
    int maxWindowMs = 4500;
    // Words ending in the last this-many seconds of a window wait for the next window.
    double holdBackSeconds = 0.6;
};

// Pure routines of the tracker's cycle.

// Root mean square of the little-endian Int16 samples in the last 25,600 bytes (0.8 s).
double rmsOf(const QByteArray& bytes);
// The room's noise floor from the calibration readings: 1.5 × the first quartile, within 150 … 500.
double ambientFloor(const QList<double>& values);
// Bytes of a silence flush: the backlog plus 0.3 s, within 1 s … the window.
qsizetype flushSpanBytes(int windowMs, double backlogSeconds);
// The words that end after `after` and at most at `upTo`.
QList<TimedWord> selectNewWords(const QList<TimedWord>& words, double after, double upTo);
// How many of the first words of `fresh` are the last words of `fed` heard again: a word near
// one window's cut that the next window hears once more, its edges moved a little. The same
// word said twice follows the first and is not counted.
qsizetype seamRepeats(const QList<TimedWord>& fed, const QList<TimedWord>& fresh);
// (new hop, new window) after a cycle of cycleMs, so that consecutive windows keep overlapping.
std::pair<int, int> coverageAdjust(int cycleMs, int hopMs, int windowMs, const TrackerTiming& timing = {});
bool shouldDowngradeModel(const QString& modelName, int windowMs, double backlogSeconds, double cycleEmaMs);

// What a live tracker reports of itself: its model and timing, the audio it heard and took,
// its noise gate and the words it fed.
struct TrackerStats {
    QString modelName;
    int windowMs = 0;
    int hopMs = 0;
    // The last cycle's length.
    int cycleMs = 0;
    // Seconds of audio received, and of audio taken (transcribed or dropped).
    double audioSeconds = 0;
    double committedSeconds = 0;
    double lastRms = 0;
    double peakRms = 0;
    double gateThreshold = 0;
    bool gateBlocked = false;
    qint64 wordsFed = 0;
    // Words the next window heard again at a seam, and so not fed twice.
    qint64 wordsHeldAtSeams = 0;
    // Words fed in the last minute.
    int wordsPerMinute = 0;

    // Seconds of audio received but not yet turned into words.
    double backlogSeconds() const { return audioSeconds - committedSeconds; }
};

// The voice tracker that follows the real reader: in a loop of cycles it cuts the newest
// window of microphone audio, has the speech server transcribe it, feeds the words it has not
// taken before to the engine and reports the engine's position. A noise gate skips quiet
// rooms; hop and window adapt to the machine's speed; repeated server failures show
// "reconnecting…" and, at eight, hand over to the host; a machine that cannot keep up moves
// once to the model "tiny.en" (from a multilingual model, to "tiny").
//
// Its owner starts and stops the speech servers, the capture and the tracker itself; the
// tracker stops nothing it did not start. It reports to the owner instead: an error of the
// audio stream and the eighth failed cycle in a row through `onFailure` (no cycle is armed
// after the eighth), and a finished downgrade through `onServerReplaced`, before anything is
// transcribed on the replacement.
class WhisperTracker : public QObject, public VoiceTracker {
    Q_OBJECT
public:
    using RestartServer = std::function<QCoro::Task<std::shared_ptr<Transcriber>>(QString modelName)>;
    // The tracker now uses `replacement` and its model; `previous` is no longer used.
    using ServerReplaced =
        std::function<void(std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber> replacement)>;

    WhisperTracker(QString modelName, Engine& engine, std::function<void()> onStatusChanged,
                   std::function<void(std::exception_ptr)> onFailure,
                   std::function<void(const QString& tag, const QString& text)> onLog,
                   PositionCallback onPosition, std::shared_ptr<PcmStream> audio,
                   std::shared_ptr<Transcriber> server, RestartServer restartServer,
                   ServerReplaced onServerReplaced,
                   std::unique_ptr<CycleClock> clock = std::make_unique<SystemCycleClock>(),
                   TrackerTiming timing = {});
    ~WhisperTracker() override;

    void start() override;
    QCoro::Task<> stop() override;
    bool playing() const override { return m_playing; }
    QString modeLabel() const override;
    void resetAudioBuffers() override;

    TrackerStats stats() const;
    // The speech server in use: the one it started with, or the replacement of a downgrade.
    std::shared_ptr<Transcriber> server() const { return m_server; }

    // Starts the tracker's one model downgrade (normally a cycle decides it): logs it, waits
    // for the replacement server and moves to it, or stays on the current one when that fails.
    // Either way the server it used is left running: `onServerReplaced` hands it to the owner.
    QCoro::Task<> _downgradeModel(double backlog);
    // A room already calibrated: the gate's ambient floor, as three seconds of this level set it.
    void _setAmbientFloor(double floor) { m_ambientFloor = floor; }
    // When each word of the last minute was fed, on the tracker's clock.
    const QList<qint64>& _wordTimesMs() const { return m_wordTimesMs; }

private:
    double _backlogSeconds() const { return m_audioSeconds - m_committedSeconds; }
    int _wordsPerMinute() const;
    void _schedule(int ms);
    void _onChunk(const QByteArray& bytes);
    QCoro::Task<> _tick();
    struct CycleOutcome {
        double downgradeBacklog = 0;
        std::exception_ptr failure;
    };
    // Sends one window and feeds its new words.
    QCoro::Task<CycleOutcome> _transcribeAndFeed(bool flush);
    // Takes out the first words that the last batch fed, heard again by this window.
    void _holdBackSeamRepeats(QList<TimedWord>& fresh);
    void _feed(const QList<TimedWord>& words);
    // Counts a failed cycle; false when the tracker gave up.
    bool _countFailure(std::exception_ptr error);
    void _adapt();
    void _log(const QString& tag, const QString& text);

    Engine& m_engine;
    std::function<void()> m_onStatusChanged;
    std::function<void(std::exception_ptr)> m_onFailure;
    std::function<void(const QString&, const QString&)> m_onLog;
    PositionCallback m_onPosition;
    std::shared_ptr<PcmStream> m_audio;
    RestartServer m_restartServer;
    ServerReplaced m_onServerReplaced;
    std::unique_ptr<CycleClock> m_clock;
    ScriptContext m_scriptContext;
    bool m_playing = false;
    bool m_subscribed = false;

    QString m_modelName;
    std::shared_ptr<Transcriber> m_server;

    // Timing.
    const TrackerTiming m_timing;
    int m_windowMs;
    int m_hopMs;
    bool m_windowGrowthLatched = false;
    std::optional<int> m_lastGrowthCycleMs;
    int m_cycleMs = 0;
    std::optional<double> m_cycleEmaMs;

    // Audio.
    QByteArray m_audioBuffer;
    double m_audioSeconds = 0;
    double m_committedSeconds = 0;
    bool m_streamEnded = false;

    // Gate.
    double m_lastRms = 0;
    double m_peakRms = 0;
    double m_gateThreshold = 150;
    QList<double> m_calibrationRms;
    std::optional<qint64> m_calibrationStart;
    std::optional<double> m_ambientFloor;
    bool m_gateBlocked = false;
    bool m_tailFlushed = false;

    // The last words fed, at their times in the audio, for the seam guard.
    QList<TimedWord> m_lastFed;

    // Statistics and failures.
    qint64 m_wordsFed = 0;
    qint64 m_wordsHeldAtSeams = 0;
    // Pruned to the last minute whenever the rate is read.
    mutable QList<qint64> m_wordTimesMs;
    int m_consecutiveErrors = 0;
    bool m_reconnecting = false;
    bool m_downgraded = false;
    int m_downgradeStrikes = 0;
};
