#include "prompter/prompter_run.h"

#include "audio/mic_capture.h"
#include "audio/mic_source.h"
#include "audio/steady_scroll.h"
#include "audio/voice_tracker.h"
#include "audio/whisper_tracker.h"
#include "audio/whisper_transcriber.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "engine/tokens.h"
#include "models/settings.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <stdexcept>

namespace {

constexpr int autoResumeMs = 1000;
// The waits before the attempts to get a lost voice back: 1 s, 2 s, 4 s, then every 10 s.
constexpr int recoveryDelaysMs[] = {1000, 2000, 4000, 10000};
// How long a lost chosen microphone is waited for before the default input stands in.
constexpr qint64 chosenMicWaitMs = 5000;
// How often the chosen microphone is looked for while the voice is live.
constexpr int micWatchMs = 2000;
// The wait between attempts while only the microphone is missing.
constexpr int micRetryMs = 2000;
// After this many failed attempts the status offers Space.
constexpr int attemptsBeforeOffer = 1;

// The engine for a script (its text, or its tokens still being made), cutting and comparing words
// as the recognition language of the settings hears them.
template <typename Script> std::unique_ptr<Engine> engineFor(Script script, const Settings& settings) {
    const RecognitionLanguage language(settings.language);
    return std::make_unique<Engine>(std::move(script), language.alphabet(), language.hearing());
}

QString secondsText(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// The chosen microphone among the inputs, when listed.
std::optional<InputDeviceInfo> findInput(const QList<InputDeviceInfo>& devices, const QString& id) {
    for (const InputDeviceInfo& device : devices) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

bool loadsModel(const WhisperSetup& setup, const QString& modelName) {
    return QFileInfo(setup.modelPath).fileName() == "ggml-" + modelName + ".bin";
}

QCoro::Task<> stopServer(std::shared_ptr<Transcriber> server) {
    QCoro::Task<> stopping = server->stop();
    co_await stopping;
}

// A speech server for exactly this model, asked in the language. Takes the services by value:
// the tracker may still wait for it after the run has ended, and then the server is stopped as
// soon as it is up.
QCoro::Task<std::shared_ptr<Transcriber>> startServerFor(QPointer<PrompterRun> run,
                                                         PrompterRun::Services services,
                                                         PrompterRun::Services::Log log, QString modelName,
                                                         QString language) {
    auto detecting = services.detect(modelName);
    std::optional<WhisperSetup> setup = co_await detecting;
    if (!setup || !loadsModel(*setup, modelName))
        throw std::logic_error(("no whisper backend available for " + modelName).toStdString());
    setup->language = language;
    auto starting = services.startServer(*setup, std::move(log));
    std::shared_ptr<Transcriber> server = co_await starting;
    if (!run) {
        startDetached(stopServer(server));
        throw std::logic_error("the prompting run ended while the speech server started");
    }
    co_return server;
}

} // namespace

PrompterRun::Services PrompterRun::Services::system() {
    return {[](QString modelName) { return WhisperSetup::detect(std::move(modelName)); },
            [](WhisperSetup setup, Log log) -> QCoro::Task<std::shared_ptr<Transcriber>> {
                WhisperServer::StartOptions options;
                options.onLog = std::move(log);
                auto starting = WhisperServer::start(std::move(setup), std::move(options));
                std::unique_ptr<WhisperServer> server = co_await starting;
                co_return std::make_shared<WhisperTranscriber>(std::move(server));
            },
            [] { return std::make_unique<SystemCycleClock>(); }};
}

PrompterRun::PrompterRun(const QString& text, QStringList words, const Settings& settings, MicSource& mic,
                         Services services, QObject* parent)
    : PrompterRun(engineFor(QStringView(text), settings), Pending(words),
                  Pending(ScriptWordCounts::onePerPosition(words.size())), settings, mic, std::move(services),
                  parent) {}

PrompterRun::PrompterRun(const Pending<ScriptAnalysis>& script, const Settings& settings, MicSource& mic,
                         Services services, QObject* parent)
    : PrompterRun(engineFor(script.part(&ScriptAnalysis::engine), settings),
                  script.part(&ScriptAnalysis::readerWords), script.part(&ScriptAnalysis::counts), settings,
                  mic, std::move(services), parent) {}

PrompterRun::PrompterRun(std::unique_ptr<Engine> engine, Pending<QStringList> words,
                         Pending<ScriptWordCounts> counts, const Settings& settings, MicSource& mic,
                         Services services, QObject* parent)
    : QObject(parent), m_settings(settings), m_mic(mic), m_services(std::move(services)),
      m_language(settings.language), m_words(std::move(words)), m_engine(std::move(engine)),
      m_autoResumeClock(m_services.makeClock()), m_timeClock(m_services.makeClock()),
      m_readingTime(*m_timeClock, std::move(counts)),
      m_countdown(m_services.makeClock(),
                  [this] {
                      if (m_beginAtZero)
                          std::exchange(m_beginAtZero, nullptr)();
                      Q_EMIT statusChanged();
                  }),
      m_recoveryClock(m_services.makeClock()), m_micWatchClock(m_services.makeClock()) {
    m_engine->setVoiceCommands(m_settings.voiceCommands);
    // The reader needs the script's words; until they have come, start-up ends in nothing else.
    if (m_words.ready())
        _installReaderWithoutVoice();
}

PrompterRun::~PrompterRun() {
    m_autoResumeClock->cancel();
    m_recoveryClock->cancel();
    m_micWatchClock->cancel();
    if (m_tracker)
        startDetached(m_tracker->stop());
    _releaseVoice();
    // The trackers refer to the engine: they go first.
    m_tracker.reset();
    m_retiredTrackers.clear();
}

void PrompterRun::start() {
    if (const int seconds = m_settings.countdownSecondsOffered(); seconds > 0) {
        m_countdown.start(seconds);
        Q_EMIT statusChanged();
    }
    startDetached(_initVoice());
}

std::optional<int> PrompterRun::countdownLeft() const {
    return m_countdown.running() ? std::optional<int>(m_countdown.secondsLeft()) : std::nullopt;
}

VoiceTracker& PrompterRun::tracker() {
    if (!m_tracker)
        _installReaderWithoutVoice();
    return *m_tracker;
}

std::optional<double> PrompterRun::steadyPosition() const {
    if (m_steadyScroll)
        return m_steadyScroll->position();
    if (!m_tracker && m_settings.withoutVoice == Settings::WithoutVoice::steadyScroll)
        return double(m_engine->position());
    return std::nullopt;
}

void PrompterRun::setSteadyWordsPerMinute(int wordsPerMinute) {
    if (SteadyScroll* steady = steadyScroll())
        steady->setWordsPerMinute(wordsPerMinute);
}

bool PrompterRun::readingMoves() const {
    return !m_countdown.running() && !m_startingVoice && m_tracker && m_tracker->playing() &&
           !m_engine->paused();
}

void PrompterRun::noteTime() {
    m_readingTime.observe(m_engine->position(), readingMoves());
}

ReadingTime::Figures PrompterRun::readingFigures(QString state) const {
    std::optional<double> knownRate;
    if (const SteadyScroll* steady = steadyScroll())
        knownRate = steady->wordsPerMinute();
    else if (!m_startingVoice && !liveTracker() && !m_voiceLoss)
        knownRate = SimulatedSpeaker::wordsPerMinute;
    return m_readingTime.figures(std::move(state), knownRate);
}

bool PrompterRun::liveTracking() const {
    return liveTracker() && m_tracker->playing() && !m_engine->paused();
}

std::optional<PrompterRun::FollowHint> PrompterRun::followHint() const {
    if (!liveTracking())
        return std::nullopt;
    const TrackerStats stats = liveTracker()->stats();
    return FollowHint{stats.gateBlocked || m_engine->lost(), stats.gateBlocked ? 0 : stats.backlogSeconds()};
}

std::optional<TrackerStats> PrompterRun::trackerStats() const {
    const WhisperTracker* live = liveTracker();
    return live ? std::optional<TrackerStats>(live->stats()) : std::nullopt;
}

std::optional<int> PrompterRun::serverThreads() const {
    const WhisperTracker* live = liveTracker();
    return live ? live->server()->threads() : std::nullopt;
}

// ---- Voice start-up and fallback -------------------------------------------------------------

QCoro::Task<> PrompterRun::_initVoice() {
    QPointer<PrompterRun> self(this);
    const QString modelName = m_language.modelFor(m_settings.modelName);
    const std::shared_ptr<MicCapture> capture = MicCapture::begin(m_mic, m_settings.micDeviceId);
    m_capture = capture;
    const Services services = m_services;
    QString failure = QStringLiteral("the speech server was not found: ");
    std::function<void()> begin;
    try {
        auto detecting = services.detect(modelName);
        std::optional<WhisperSetup> setup = co_await detecting;
        if (!self)
            co_return;
        if (!setup) {
            if (!m_language.english())
                m_missingModel = m_language.missingModelSentence(modelName);
            begin = [this, modelName] {
                _startSimFallback(m_missingModel.value_or("no speech server installed for " + modelName));
            };
        } else {
            setup->language = m_language.requestedCode();
            failure = QStringLiteral("the speech server did not start: ");
            auto starting = services.startServer(*setup, _logger());
            const std::shared_ptr<Transcriber> server = co_await starting;
            if (!self) {
                startDetached(stopServer(server));
                co_return;
            }
            // From here on the run stops it, whatever comes next.
            m_server = server;
            failure = QStringLiteral("the microphone did not start: ");
            auto capturing = capture->stream();
            std::shared_ptr<PcmStream> audio = co_await capturing;
            if (!self)
                co_return;
            begin = [this, audio, server] {
                try {
                    _startLiveTracker(audio, server);
                } catch (...) {
                    _startSimFallback("the speech tracker did not start: " +
                                      unhandled::describe(std::current_exception()));
                }
            };
        }
    } catch (...) {
        const QString reason = failure + unhandled::describe(std::current_exception());
        begin = [this, reason] { _startSimFallback(reason); };
    }
    if (!self)
        co_return;
    // Whatever start-up ends in follows the script's words: it begins once they have come.
    if (!m_words.ready()) {
        QFuture<void> coming = m_words.finished();
        co_await coming;
        if (!self)
            co_return;
    }
    _beginAfterCountdown(std::move(begin));
}

void PrompterRun::_beginAfterCountdown(std::function<void()> begin) {
    if (m_countdown.running())
        m_beginAtZero = std::move(begin);
    else
        begin();
}

void PrompterRun::_startLiveTracker(std::shared_ptr<PcmStream> audio, std::shared_ptr<Transcriber> server) {
    QPointer<PrompterRun> self(this);
    const int generation = ++m_voiceGeneration;
    // The run listens to the microphone itself, so that its error or end is a loss of the voice
    // the run acts on; the tracker hears the chunks through a relay.
    auto relay = std::make_shared<PcmStream>();
    const std::weak_ptr<PcmStream> weakRelay = relay;
    relay->setOnListen([self, generation, audio, weakRelay] {
        audio->listen({[weakRelay](const QByteArray& bytes) {
                           if (const std::shared_ptr<PcmStream> open = weakRelay.lock())
                               open->add(bytes);
                       },
                       [self, generation](std::exception_ptr error) {
                           if (self && self->m_voiceGeneration == generation)
                               self->_loseVoice("the microphone failed: " + unhandled::describe(error),
                                                Lost::microphone);
                       },
                       [self, generation] {
                           if (self && self->m_voiceGeneration == generation)
                               self->_loseVoice(QStringLiteral("the microphone stream ended"),
                                                Lost::microphone);
                       }});
    });
    relay->setOnCancel([audio] { audio->cancel(); });
    auto tracker = std::make_unique<WhisperTracker>(
        m_language.modelFor(m_settings.modelName), *m_engine,
        [self] {
            if (self)
                Q_EMIT self->statusChanged();
        },
        [self, generation](std::exception_ptr error) {
            if (self && self->m_voiceGeneration == generation)
                self->_loseVoice("voice tracking stopped: " + unhandled::describe(error), Lost::server);
        },
        _logger(),
        [self](qint64, std::optional<VoiceCommand> command) {
            if (self)
                self->_onTrackerPosition(command);
        },
        std::move(relay), server,
        // Called by the tracker, which lives no longer than the run.
        [this](QString modelName) { return restartServer(std::move(modelName)); },
        [self](std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber> replacement) {
            if (self)
                self->_onServerReplaced(std::move(previous), std::move(replacement));
        },
        m_services.makeClock());
    m_server = std::move(server);
    tracker->start();
    WhisperTracker* live = tracker.get();
    _installTracker(std::move(tracker), live, nullptr);
    _applyCustomWakes();
    m_startingVoice = false;
    _armMicWatch();
    noteTime();
    Q_EMIT statusChanged();
}

void PrompterRun::_startSimFallback(const QString& reason) {
    const bool steady = m_settings.withoutVoice == Settings::WithoutVoice::steadyScroll;
    m_fallbackReason =
        (steady ? QStringLiteral("steady scroll: ") : QStringLiteral("simulated reader: ")) + reason;
    Q_EMIT logged(QStringLiteral("session"), *m_fallbackReason);
    _releaseVoice();
    _installReaderWithoutVoice();
    // A pause the user made (during start-up, or of the live voice) carries over: the reader
    // waits for the next Space.
    if (m_engine->paused())
        m_engine->setPaused(false);
    else
        m_tracker->start();
    _applyCustomWakes();
    m_startingVoice = false;
    noteTime();
    Q_EMIT statusChanged();
}

// ---- A lost voice and its recovery -----------------------------------------------------------

void PrompterRun::_logVoice(const QString& text) {
    Q_EMIT logged(QStringLiteral("voice"), text);
}

// The text holds: the live tracker is retired, the reader without a voice waits unstarted for
// Space, and nothing predicts the reader meanwhile.
void PrompterRun::_loseVoice(const QString& reason, Lost lost) {
    ++m_voiceGeneration;
    m_micWatchClock->cancel();
    m_lossReason = reason;
    m_lostAtMs = m_recoveryClock->nowMs();
    m_recoveryAttempts = 0;
    _logVoice(QStringLiteral("lost at engine=%1: %2").arg(m_engine->position()).arg(reason));
    _installReaderWithoutVoice();
    if (lost == Lost::server) {
        if (const std::shared_ptr<Transcriber> server = std::exchange(m_server, nullptr))
            startDetached(stopServer(server));
    }
    if (const std::shared_ptr<MicCapture> capture = std::exchange(m_capture, nullptr))
        capture->release();
    m_voiceLoss = lost == Lost::microphone ? QStringLiteral("microphone lost — reconnecting…")
                                           : QStringLiteral("voice lost — reconnecting…");
    _applyCustomWakes();
    _armRecovery(recoveryDelaysMs[0]);
    noteTime();
    Q_EMIT statusChanged();
}

void PrompterRun::_armRecovery(int delayMs) {
    const int generation = m_voiceGeneration;
    m_recoveryClock->arm(delayMs, [this, generation] { startDetached(_recoverVoice(generation)); });
}

QCoro::Task<> PrompterRun::_recoverVoice(int generation) {
    QPointer<PrompterRun> self(this);
    if (m_voiceGeneration != generation || !m_voiceLoss)
        co_return;
    const int attempt = ++m_recoveryAttempts;
    const qint64 lostForMs = m_recoveryClock->nowMs() - m_lostAtMs;
    _logVoice(QStringLiteral("attempt %1, %2 after the loss").arg(attempt).arg(secondsText(lostForMs)));
    const auto current = [&self, generation] { return self && self->m_voiceGeneration == generation; };
    const QString modelName = m_settings.modelName;
    const Services services = m_services;
    std::shared_ptr<Transcriber> started;
    std::shared_ptr<MicCapture> capture;
    std::optional<QString> note;
    QString failure = QStringLiteral("the microphone is not back: ");
    try {
        // The microphone first: while it is gone, no speech server is started in vain.
        std::optional<QString> device = m_settings.micDeviceId;
        if (device) {
            auto listing = m_mic.listDevices();
            const QList<InputDeviceInfo> devices = co_await listing;
            if (!current())
                co_return;
            if (!findInput(devices, *device)) {
                if (lostForMs < chosenMicWaitMs)
                    throw std::runtime_error(
                        ("the microphone " + *device + " is not connected").toStdString());
                note = "on the default input: the microphone " + *device + " is gone";
                device.reset();
            }
        }
        capture = MicCapture::begin(m_mic, device);
        auto capturing = capture->stream();
        std::shared_ptr<PcmStream> audio = co_await capturing;
        if (!current()) {
            capture->release();
            co_return;
        }
        std::shared_ptr<Transcriber> server = m_server;
        if (!server) {
            failure = QStringLiteral("the speech server did not start: ");
            auto detecting = services.detect(modelName);
            const std::optional<WhisperSetup> setup = co_await detecting;
            if (!current()) {
                capture->release();
                co_return;
            }
            if (!setup)
                throw std::runtime_error(("no speech server installed for " + modelName).toStdString());
            auto starting = services.startServer(*setup, _logger());
            started = co_await starting;
            if (!current()) {
                capture->release();
                startDetached(stopServer(started));
                co_return;
            }
            server = started;
        }
        m_capture = capture;
        m_onDefaultInput = note.has_value();
        m_voiceNote = note;
        m_voiceLoss.reset();
        m_lossReason.reset();
        // The reader went on while nothing heard them: the engine looks for them afresh.
        m_engine->resumeAfterGap();
        _startLiveTracker(std::move(audio), server);
        _logVoice(QStringLiteral("recovered at engine=%1 after %2, attempt %3%4")
                      .arg(m_engine->position())
                      .arg(secondsText(m_recoveryClock->nowMs() - m_lostAtMs))
                      .arg(attempt)
                      .arg(note ? QStringLiteral(", ") + *note : QString()));
    } catch (...) {
        const QString reason = failure + unhandled::describe(std::current_exception());
        if (capture)
            capture->release();
        if (started)
            startDetached(stopServer(started));
        if (!current())
            co_return;
        _logVoice(QStringLiteral("attempt %1 failed: %2").arg(attempt).arg(reason));
        if (attempt >= attemptsBeforeOffer)
            m_voiceLoss = m_voiceLoss->startsWith(QStringLiteral("microphone"))
                              ? QStringLiteral("microphone lost — press Space to go on without voice")
                              : QStringLiteral("voice lost — press Space to go on without voice");
        const int index = std::min<int>(attempt, int(std::size(recoveryDelaysMs)) - 1);
        // With the speech server still running, only the microphone is looked for: often, so
        // that the voice is back within moments of its return.
        _armRecovery(m_server ? std::min(recoveryDelaysMs[index], micRetryMs) : recoveryDelaysMs[index]);
        Q_EMIT statusChanged();
    }
}

void PrompterRun::_goOnWithoutVoice() {
    ++m_voiceGeneration;
    m_recoveryClock->cancel();
    const bool steady = m_settings.withoutVoice == Settings::WithoutVoice::steadyScroll;
    m_fallbackReason = (steady ? QStringLiteral("steady scroll: ") : QStringLiteral("simulated reader: ")) +
                       QStringLiteral("the voice was lost (") + m_lossReason.value_or(QString()) +
                       QStringLiteral(") and the reader went on without it");
    _logVoice(QStringLiteral("given up at engine=%1 after %2 and %3 attempts: going on without voice")
                  .arg(m_engine->position())
                  .arg(secondsText(m_recoveryClock->nowMs() - m_lostAtMs))
                  .arg(m_recoveryAttempts));
    Q_EMIT logged(QStringLiteral("session"), *m_fallbackReason);
    m_voiceLoss.reset();
    m_lossReason.reset();
    _releaseVoice();
    if (m_engine->paused())
        m_engine->setPaused(false);
    m_tracker->start();
    Q_EMIT statusChanged();
}

void PrompterRun::_armMicWatch() {
    if (!m_settings.micDeviceId)
        return;
    const int generation = m_voiceGeneration;
    m_micWatchClock->arm(micWatchMs, [this, generation] { startDetached(_checkMic(generation)); });
}

// The chosen microphone while the voice is live: gone, the voice is lost (PulseAudio would move
// the capture to another input without a word); back while the default input stands in, the
// voice moves back to it.
QCoro::Task<> PrompterRun::_checkMic(int generation) {
    QPointer<PrompterRun> self(this);
    auto listing = m_mic.listDevices();
    const QList<InputDeviceInfo> devices = co_await listing;
    if (!self || m_voiceGeneration != generation || !liveTracker() || !m_settings.micDeviceId)
        co_return;
    const bool listed = findInput(devices, *m_settings.micDeviceId).has_value();
    if (!listed && !m_onDefaultInput) {
        _loseVoice("the microphone " + *m_settings.micDeviceId + " was disconnected", Lost::microphone);
        co_return;
    }
    if (listed && m_onDefaultInput) {
        _logVoice("the microphone " + *m_settings.micDeviceId + " is back: moving to it");
        _loseVoice("moving back to the microphone " + *m_settings.micDeviceId, Lost::microphone);
        _armRecovery(0);
        co_return;
    }
    _armMicWatch();
}

// Stops the speech server in use and lets go of the run's own microphone capture; the tracker
// over them is stopped where it is replaced or the run ends.
void PrompterRun::_releaseVoice() {
    if (const std::shared_ptr<Transcriber> server = std::exchange(m_server, nullptr))
        startDetached(stopServer(server));
    if (const std::shared_ptr<MicCapture> capture = std::exchange(m_capture, nullptr))
        capture->release();
}

void PrompterRun::_installTracker(std::unique_ptr<VoiceTracker> tracker, WhisperTracker* live,
                                  SteadyScroll* steady) {
    m_liveTracker = live;
    m_steadyScroll = steady;
    if (std::unique_ptr<VoiceTracker> previous = std::exchange(m_tracker, std::move(tracker))) {
        m_retiredTrackers.push_back(std::move(previous));
        startDetached(m_retiredTrackers.back()->stop());
        // A retired tracker keeps nothing it heard: a run that loses its voice many times holds
        // no window of audio for each loss.
        m_retiredTrackers.back()->resetAudioBuffers();
    }
}

// A live tracker moved to another model's server. The server it left is stopped here, once;
// the learned wake words of the new model apply before the tracker transcribes on it.
void PrompterRun::_onServerReplaced(std::shared_ptr<Transcriber> previous,
                                    std::shared_ptr<Transcriber> replacement) {
    if (previous != m_server) {
        // The voice was released while the replacement started: it was never in use.
        startDetached(stopServer(std::move(replacement)));
        return;
    }
    m_server = std::move(replacement);
    startDetached(stopServer(std::move(previous)));
    _applyCustomWakes();
}

void PrompterRun::_installReaderWithoutVoice() {
    QPointer<PrompterRun> self(this);
    auto onPosition = [self](qint64, std::optional<VoiceCommand> command) {
        if (self)
            self->_onTrackerPosition(command);
    };
    if (m_settings.withoutVoice == Settings::WithoutVoice::steadyScroll) {
        auto steady = std::make_unique<SteadyScroll>(*m_engine, m_words.get(), onPosition,
                                                     m_services.makeClock(), m_settings.steadyWpmInRange());
        SteadyScroll* installed = steady.get();
        _installTracker(std::move(steady), nullptr, installed);
        return;
    }
    _installTracker(
        std::make_unique<SimulatedSpeaker>(*m_engine, m_words.get(), onPosition, m_services.makeClock()),
        nullptr, nullptr);
}

QCoro::Task<std::shared_ptr<Transcriber>> PrompterRun::restartServer(QString modelName) {
    return startServerFor(QPointer<PrompterRun>(this), m_services, _logger(), std::move(modelName),
                          m_language.requestedCode());
}

PrompterRun::Services::Log PrompterRun::_logger() {
    return [self = QPointer<PrompterRun>(this)](const QString& tag, const QString& text) {
        if (self)
            Q_EMIT self->logged(tag, text);
    };
}

// ---- Position reports ------------------------------------------------------------------------

void PrompterRun::_onTrackerPosition(std::optional<VoiceCommand> command) {
    noteTime();
    _applyCustomWakes();
    Q_EMIT positionReported(command);
}

void PrompterRun::_applyCustomWakes() {
    const WhisperTracker* live = liveTracker();
    const std::optional<QString> model =
        live ? std::optional<QString>(live->stats().modelName) : std::nullopt;
    if (model == m_wakeModel)
        return;
    m_wakeModel = model;
    QList<QStringList> wakes;
    if (model) {
        for (const auto& [key, variants] : m_settings.customWakes) {
            if (key != *model)
                continue;
            for (const QString& variant : variants)
                wakes.append(tokenize(variant));
        }
    }
    m_engine->setCustomWakes(std::move(wakes));
}

// ---- Manual control --------------------------------------------------------------------------

void PrompterRun::togglePlay() {
    cancelAutoResume();
    if (m_countdown.running()) {
        m_countdown.skip();
        return;
    }
    // Whatever it does, the time counts up to this moment as it was and on from here as it is.
    const auto noteTimeAfter = qScopeGuard([this] { noteTime(); });
    if (m_voiceLoss) {
        _goOnWithoutVoice();
        return;
    }
    // While voice starts, the run is shown as on its way to reading: the key pauses or resumes
    // what start-up ends in, and never sets the idle reader going.
    if (m_startingVoice || liveTracker())
        m_engine->setPaused(!m_engine->paused());
    else if (m_tracker->playing())
        startDetached(m_tracker->stop());
    else
        m_tracker->start();
}

void PrompterRun::jumpTo(qint64 position) {
    m_engine->moveTo(position);
    m_readingTime.jumped(m_engine->position());
    if (SteadyScroll* steady = steadyScroll())
        steady->engineMoved();
}

bool PrompterRun::pauseForNavigation() {
    if (!liveTracking())
        return false;
    m_engine->setPaused(true);
    noteTime();
    return true;
}

void PrompterRun::armAutoResume() {
    m_autoResumeClock->arm(autoResumeMs, [this] { _autoResume(); });
}

void PrompterRun::cancelAutoResume() {
    m_autoResumeClock->cancel();
}

void PrompterRun::_autoResume() {
    if (!m_engine->paused())
        return;
    m_engine->setPaused(false);
    m_tracker->resetAudioBuffers();
    noteTime();
    Q_EMIT autoResumed();
}

void PrompterRun::setRecoveryWindow(qint64 first, qint64 last) {
    m_engine->setRecoveryWindow(first, last);
}
