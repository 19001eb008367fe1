#pragma once

#include "audio/recognition_language.h"
#include "audio/stream.h"
#include "audio/whisper_server.h"
#include "audio/whisper_tracker.h"
#include "common/cycle_clock.h"
#include "common/pending.h"
#include "engine/script_analysis.h"
#include "engine/voice_commands.h"
#include "prompter/countdown.h"
#include "prompter/reading_time.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Engine;
class MicCapture;
class MicSource;
class SteadyScroll;
class Transcriber;
class VoiceTracker;
struct Settings;

// The run of one prompting session, without any display: the engine over the script, the
// voice tracker (live, or the simulated reader), the speech server and the microphone capture
// it started, and the timers of the run. The prompter screen shows it and changes it only
// through the operations below; the run reports back through its signals.
//
// With a countdown set, the voice starts while the run counts down, and what start-up ends in
// begins when the count ends: the live tracker listens from zero on, or the reader without a
// voice reads. A voice not ready at zero begins as soon as it is, "starting voice…" showing
// meanwhile. Voice start-up runs in the background: it captures the microphone, finds and
// starts a speech server and then hands both to a live tracker. Whatever fails on the way ends
// in the reader the settings name for reading without a voice (the simulated reader or the
// steady scroll) for the rest of the run, and the reason is logged.
//
// Once the voice has followed the reader, a failure never moves the text: when the live tracker
// fails (its speech server gone, its eighth failed cycle, an error or the end of its audio) or
// the microphone chosen in the settings disappears, the text holds where the reader was, the
// status says so and the run tries to get the voice back after 1 s, 2 s, 4 s and then every
// 10 s: a new speech server where the old one failed, the microphone reopened (the default input
// when the chosen one has not come back within 5 s), and a new live tracker from the engine's
// position. Space goes on with the reader without a voice from where the text stands, and
// ends the attempts. Each loss, attempt and recovery is logged (tag "voice").
//
// The run owns the voice: it starts and stops every speech server, the microphone capture and
// every tracker. A tracker stops nothing of it; it reports a failure of its audio stream, its
// eighth failed cycle and its move to another model's server, and the run acts on the report:
// it stops the tracker when it retires it, the server in use when the voice falls back or the
// run ends, and the server a downgrade left behind at once.
class PrompterRun : public QObject {
    Q_OBJECT
public:
    // What the run asks of the system: speech servers and timers. Tests replace them to reach
    // failures and timings a real installation cannot produce on demand.
    struct Services {
        using Log = std::function<void(const QString& tag, const QString& text)>;

        std::function<QCoro::Task<std::optional<WhisperSetup>>(QString modelName)> detect;
        // Starts a server for the setup; it tells `log` what the run's log should know.
        std::function<QCoro::Task<std::shared_ptr<Transcriber>>(WhisperSetup setup, Log log)> startServer;
        std::function<std::unique_ptr<CycleClock>()> makeClock;

        // The installed speech server and the steady clock.
        static Services system();
    };

    PrompterRun(const QString& text, QStringList words, const Settings& settings, MicSource& mic,
                Services services = Services::system(), QObject* parent = nullptr);
    // Over a script whose analysis may still be on its way: what needs it waits for it, and
    // voice start-up ends (in the live voice or the reader without one) once it has come.
    PrompterRun(const Pending<ScriptAnalysis>& script, const Settings& settings, MicSource& mic,
                Services services = Services::system(), QObject* parent = nullptr);
    ~PrompterRun() override;

    // Begins voice start-up, and the countdown with it when one is set; until start-up and the
    // countdown have both ended the run is idle and "starting voice…".
    void start();
    // The number the countdown shows; none unless it runs.
    std::optional<int> countdownLeft() const;

    Engine& engine() const { return *m_engine; }
    // The words the readers without a voice say, one per token.
    const QStringList& words() const { return m_words.get(); }
    // The reader without a voice is made once the script's words have come; asked for before,
    // it waits for them.
    VoiceTracker& tracker();
    // The tracker when it is the live one.
    WhisperTracker* liveTracker() const { return m_liveTracker; }
    bool startingVoice() const { return m_startingVoice; }
    // A live voice is tracked and the engine is not paused.
    bool liveTracking() const;
    // How the display follows a live voice between position reports: `hold` keeps it from
    // moving on (the noise gate is shut, or the reader is lost) and `backlogSeconds` is the
    // audio heard but not yet transcribed, none while the gate is shut.
    struct FollowHint {
        bool hold = false;
        double backlogSeconds = 0;
    };
    // None unless a live voice is tracked.
    std::optional<FollowHint> followHint() const;
    // The live tracker's numbers; none while the simulated reader reads or voice starts.
    std::optional<TrackerStats> trackerStats() const;
    // The threads of the live tracker's speech server, where it tells them.
    std::optional<int> serverThreads() const;
    // The steady scroll when it is the tracker (idle until voice start-up ends in it).
    SteadyScroll* steadyScroll() const { return m_steadyScroll; }
    // Where the steady scroll reads while it is the tracker, and the engine's position (where an
    // idle one stands) while it is the reader without a voice still to be made; none otherwise.
    std::optional<double> steadyPosition() const;
    // Changes the steady scroll's rate, when it is the tracker.
    void setSteadyWordsPerMinute(int wordsPerMinute);

    // The time of the reading: elapsed (pauses excluded), the rate and the time left. The
    // display calls noteTime() whenever it may have changed (every frame will do).
    void noteTime();
    // The reading moves: no countdown, voice started, the tracker playing, the engine not paused.
    bool readingMoves() const;
    ReadingTime::Figures readingFigures(QString state) const;

    // While the voice that followed the reader is lost: what the status shows ("voice lost —
    // reconnecting…", then "voice lost — press Space to go on without voice"); none otherwise.
    const std::optional<QString>& voiceLoss() const { return m_voiceLoss; }
    // A note on the voice that came back on another input than the chosen one; none otherwise.
    const std::optional<QString>& voiceNote() const { return m_voiceNote; }
    // Attempts made to get the voice back since it was lost.
    int recoveryAttempts() const { return m_recoveryAttempts; }

    // Why the run reads with the simulated reader, as its "session" log line says it ("simulated
    // reader: " and the reason); none while the voice is live or starting.
    const std::optional<QString>& fallbackReason() const { return m_fallbackReason; }
    // The sentence that the recognition language's model is not installed, when that is why
    // the voice is not followed.
    const std::optional<QString>& missingModel() const { return m_missingModel; }
    // The language the run recognises, from the settings when it was made.
    const RecognitionLanguage& language() const { return m_language; }

    // Space and the play button: pauses or resumes the live voice, or stops or starts the
    // simulated reader or steady scroll. During voice start-up it pauses or resumes what
    // start-up ends in; during the countdown it skips the rest of it. While the voice is lost
    // it starts the reader without a voice from where the text stands and ends the attempts to
    // get the voice back.
    void togglePlay();
    // Manual navigation: moves the engine to the token, clamped to the script.
    void jumpTo(qint64 position);
    // Pauses alignment for manual navigation while a live voice is tracked; true when it did.
    bool pauseForNavigation();
    // Resumes alignment one second after the last call, if the engine is still paused.
    void armAutoResume();
    void cancelAutoResume();
    void setRecoveryWindow(qint64 first, qint64 last);

    // The live tracker's way to a speech server for another model: the installed one for
    // exactly that model, started beside the running one; fails with "no whisper backend
    // available for " + model when that model's file is not installed (detection would
    // otherwise hand back the "base.en" file). A server that comes up after the run has ended
    // is stopped at once.
    QCoro::Task<std::shared_ptr<Transcriber>> restartServer(QString modelName);

    // Replaces the idle or simulated reader by a live tracker over this audio and speech
    // server, and ends voice start-up.
    void _startLiveTracker(std::shared_ptr<PcmStream> audio, std::shared_ptr<Transcriber> server);

Q_SIGNALS:
    // The tracker fed the engine (or left its reconnecting state); `command` is the voice
    // command the words fired, which the engine has carried out as far as it concerns it.
    void positionReported(std::optional<VoiceCommand> command);
    // What the status line shows may have changed.
    void statusChanged();
    // Alignment resumed after manual navigation; the tracker's audio buffers were dropped.
    void autoResumed();
    // A diagnostic line of the run or its tracker.
    void logged(const QString& tag, const QString& text);

private:
    // What a loss of the voice took: the microphone only (the speech server is kept), or the
    // speech server (or the tracker over it) as well.
    enum class Lost { microphone, server };

    PrompterRun(std::unique_ptr<Engine> engine, Pending<QStringList> words, Pending<ScriptWordCounts> counts,
                const Settings& settings, MicSource& mic, Services services, QObject* parent);

    QCoro::Task<> _initVoice();
    // Runs what voice start-up ended in now, or when the countdown ends if it still runs.
    void _beginAfterCountdown(std::function<void()> begin);
    void _startSimFallback(const QString& reason);
    // A failure of the voice after it followed the reader: holds the text and arms recovery.
    void _loseVoice(const QString& reason, Lost lost);
    void _armRecovery(int delayMs);
    // One attempt to get the voice back from the engine's position.
    QCoro::Task<> _recoverVoice(int generation);
    // Space while the voice is lost: the reader without a voice goes on from here.
    void _goOnWithoutVoice();
    // Watches the microphone chosen in the settings while the voice is live.
    void _armMicWatch();
    QCoro::Task<> _checkMic(int generation);
    void _logVoice(const QString& text);
    void _releaseVoice();
    // Makes `tracker` the run's tracker; the one it replaces, if any, is stopped and retired.
    // `live` and `steady` name it again when it is of that kind.
    void _installTracker(std::unique_ptr<VoiceTracker> tracker, WhisperTracker* live, SteadyScroll* steady);
    void _onServerReplaced(std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber> replacement);
    // Installs the reader for reading without a voice, as the settings name it; not started.
    void _installReaderWithoutVoice();
    void _applyCustomWakes();
    void _onTrackerPosition(std::optional<VoiceCommand> command);
    Services::Log _logger();
    void _autoResume();

    const Settings& m_settings;
    MicSource& m_mic;
    const Services m_services;
    const RecognitionLanguage m_language;
    const Pending<QStringList> m_words;
    std::unique_ptr<Engine> m_engine;
    // The capture this run started; only its own stream is ever cancelled.
    std::shared_ptr<MicCapture> m_capture;
    // The speech server in use, the only one running while voice is live; none once released.
    std::shared_ptr<Transcriber> m_server;
    std::unique_ptr<VoiceTracker> m_tracker;
    // m_tracker again when it is the live tracker or the steady scroll.
    WhisperTracker* m_liveTracker = nullptr;
    SteadyScroll* m_steadyScroll = nullptr;
    // Trackers replaced during the run; a failing one may still be inside its own callbacks.
    // Each was stopped when it was replaced.
    std::vector<std::unique_ptr<VoiceTracker>> m_retiredTrackers;
    std::unique_ptr<CycleClock> m_autoResumeClock;
    std::unique_ptr<CycleClock> m_timeClock;
    ReadingTime m_readingTime;
    Countdown m_countdown;
    // What voice start-up ended in while the countdown ran: it begins at zero.
    std::function<void()> m_beginAtZero;
    bool m_startingVoice = true;
    std::optional<QString> m_fallbackReason;
    std::optional<QString> m_missingModel;
    std::optional<QString> m_wakeModel;
    // The live voice and its recovery. Every live tracker, loss and end of the attempts moves
    // the generation on: a callback or an attempt of an earlier one does nothing.
    int m_voiceGeneration = 0;
    std::optional<QString> m_voiceLoss;
    std::optional<QString> m_lossReason;
    std::optional<QString> m_voiceNote;
    // The live voice listens on the default input because the chosen one was gone.
    bool m_onDefaultInput = false;
    int m_recoveryAttempts = 0;
    qint64 m_lostAtMs = 0;
    std::unique_ptr<CycleClock> m_recoveryClock;
    std::unique_ptr<CycleClock> m_micWatchClock;
};
