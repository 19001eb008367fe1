#include "prompter/prompter_run.h"

#include "audio/mic_capture.h"
#include "audio/steady_scroll.h"
#include "audio/voice_tracker.h"
#include "audio/whisper_tracker.h"
#include "audio/whisper_transcriber.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "engine/tokens.h"
#include "models/settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <stdexcept>

namespace {

constexpr int autoResumeMs = 1000;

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
    : QObject(parent), m_settings(settings), m_mic(mic), m_services(std::move(services)),
      m_language(settings.language), m_words(std::move(words)),
      m_engine(std::make_unique<Engine>(text, m_language.alphabet())),
      m_autoResumeClock(m_services.makeClock()), m_timeClock(m_services.makeClock()),
      m_readingTime(*m_timeClock, m_words.size()), m_countdown(m_services.makeClock(), [this] {
          if (m_beginAtZero)
              std::exchange(m_beginAtZero, nullptr)();
          Q_EMIT statusChanged();
      }) {
    m_engine->setVoiceCommands(m_settings.voiceCommands);
    _installReaderWithoutVoice();
}

PrompterRun::~PrompterRun() {
    m_autoResumeClock->cancel();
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

void PrompterRun::setSteadyWordsPerMinute(int wordsPerMinute) {
    if (SteadyScroll* steady = steadyScroll())
        steady->setWordsPerMinute(wordsPerMinute);
}

bool PrompterRun::readingMoves() const {
    return !m_countdown.running() && !m_startingVoice && m_tracker->playing() && !m_engine->paused();
}

void PrompterRun::noteTime() {
    m_readingTime.observe(m_engine->position(), readingMoves());
}

ReadingTime::Figures PrompterRun::readingFigures(QString state) const {
    std::optional<double> knownRate;
    if (const SteadyScroll* steady = steadyScroll())
        knownRate = steady->wordsPerMinute();
    else if (!m_startingVoice && !liveTracker())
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
    try {
        auto detecting = services.detect(modelName);
        std::optional<WhisperSetup> setup = co_await detecting;
        if (!self)
            co_return;
        if (!setup) {
            if (!m_language.english())
                m_missingModel = m_language.missingModelSentence(modelName);
            _beginAfterCountdown([this, modelName] {
                _startSimFallback(m_missingModel.value_or("no speech server installed for " + modelName));
            });
            co_return;
        }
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
        _beginAfterCountdown([this, audio, server] {
            try {
                _startLiveTracker(audio, server);
            } catch (...) {
                _startSimFallback("the speech tracker did not start: " +
                                  unhandled::describe(std::current_exception()));
            }
        });
    } catch (...) {
        const QString reason = failure + unhandled::describe(std::current_exception());
        if (self)
            _beginAfterCountdown([this, reason] { _startSimFallback(reason); });
    }
}

void PrompterRun::_beginAfterCountdown(std::function<void()> begin) {
    if (m_countdown.running())
        m_beginAtZero = std::move(begin);
    else
        begin();
}

void PrompterRun::_startLiveTracker(std::shared_ptr<PcmStream> audio, std::shared_ptr<Transcriber> server) {
    QPointer<PrompterRun> self(this);
    auto tracker = std::make_unique<WhisperTracker>(
        m_language.modelFor(m_settings.modelName), *m_engine,
        [self] {
            if (self)
                Q_EMIT self->statusChanged();
        },
        [self](std::exception_ptr error) {
            if (self)
                self->_startSimFallback("voice tracking stopped: " + unhandled::describe(error));
        },
        _logger(),
        [self](qint64, std::optional<VoiceCommand> command) {
            if (self)
                self->_onTrackerPosition(command);
        },
        std::move(audio), server,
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
        auto steady = std::make_unique<SteadyScroll>(*m_engine, m_words, onPosition, m_services.makeClock(),
                                                     m_settings.steadyWpmInRange());
        SteadyScroll* installed = steady.get();
        _installTracker(std::move(steady), nullptr, installed);
        return;
    }
    _installTracker(
        std::make_unique<SimulatedSpeaker>(*m_engine, m_words, onPosition, m_services.makeClock()), nullptr,
        nullptr);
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
