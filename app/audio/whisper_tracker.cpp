#include "audio/whisper_tracker.h"

#include "audio/whisper_server.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "engine/tokens.h"

#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype bytesPerSecond = 32000;
constexpr qsizetype leastCycleBytes = 32000;
constexpr qsizetype rmsSpanBytes = 25600;
constexpr qint64 calibrationMs = 3000;
constexpr double peakDecay = 0.995;
constexpr double thresholdPeakShare = 0.12;
constexpr double thresholdFloor = 150;
constexpr double pausedThreshold = 40;
constexpr double leastFlushBacklog = 0.75;
constexpr int lostWindowMs = 2000;
constexpr int growthStepMs = 500;
constexpr int growthLatchMarginMs = 750;
constexpr int reconnectAfter = 3;
constexpr int giveUpAfter = 8;
constexpr int downgradeAfter = 3;
constexpr qint64 wordRateSpanMs = 60000;
// A cycle that sent nothing waits at least one capture chunk: with the hop dropped to 0 it
// would otherwise spin while the room is quiet or the buffer refills.
constexpr int leastIdleWaitMs = 100;
// A word that the next window hears again overlaps its first hearing and starts within this
// much of it: over the fixture readings its start moved by at most 0.05 s (its end by up to
// 0.15 s). A word said twice starts where the first one ended, a whole word later.
constexpr double seamToleranceSeconds = 0.1;
const QString fallbackModel = QStringLiteral("tiny.en");

QString whole(double value) {
    return QString::number(value, 'f', 0);
}

QString seconds(double value) {
    return QString::number(value, 'f', 2);
}

} // namespace

double rmsOf(const QByteArray& bytes) {
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = std::max<qsizetype>(0, bytes.size() - rmsSpanBytes); i + 1 < bytes.size(); i += 2) {
        const double sample = qFromLittleEndian<qint16>(bytes.constData() + i);
        sum += sample * sample;
        ++count;
    }
    return std::sqrt(sum / double(std::max<qsizetype>(count, 1)));
}

double ambientFloor(const QList<double>& values) {
    if (values.isEmpty())
        return thresholdFloor;
    QList<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double quartile = sorted[qsizetype(std::floor(sorted.size() * 0.25))];
    return std::clamp(quartile * 1.5, thresholdFloor, 500.0);
}

qsizetype flushSpanBytes(int windowMs, double backlogSeconds) {
    const double seconds = std::clamp(backlogSeconds + 0.3, 1.0, std::max(1.0, windowMs / 1000.0));
    return qsizetype(std::llround(seconds * 1000)) * 32;
}

QList<TimedWord> selectNewWords(const QList<TimedWord>& words, double after, double upTo) {
    QList<TimedWord> selected;
    for (const TimedWord& word : words) {
        if (word.end > after && word.end <= upTo)
            selected.append(word);
    }
    return selected;
}

qsizetype seamRepeats(const QList<TimedWord>& fed, const QList<TimedWord>& fresh) {
    const auto heardAgain = [](const TimedWord& earlier, const TimedWord& later) {
        return normalize(earlier.word) == normalize(later.word) &&
               std::abs(later.start - earlier.start) <= seamToleranceSeconds && later.start < earlier.end;
    };
    for (qsizetype count = std::min(fed.size(), fresh.size()); count > 0; --count) {
        const qsizetype from = fed.size() - count;
        bool repeated = true;
        for (qsizetype i = 0; i < count && repeated; ++i)
            repeated = heardAgain(fed[from + i], fresh[i]);
        if (repeated)
            return count;
    }
    return 0;
}

std::pair<int, int> coverageAdjust(int cycleMs, int hopMs, int windowMs, const TrackerTiming& timing) {
    const int usableMs = windowMs - int(std::lround(timing.holdBackSeconds * 1000));
    const int hop = hopMs > 0 && cycleMs + hopMs > usableMs ? 0 : hopMs;
    const int window = cycleMs >= usableMs && windowMs < timing.maxWindowMs
                           ? std::min(windowMs + growthStepMs, timing.maxWindowMs)
                           : windowMs;
    return {hop, window};
}

bool shouldDowngradeModel(const QString& modelName, int windowMs, double backlogSeconds, double cycleEmaMs) {
    return modelName != fallbackModel && cycleEmaMs > windowMs * 0.75 && backlogSeconds > 2.0;
}

WhisperTracker::WhisperTracker(QString modelName, Engine& engine, std::function<void()> onStatusChanged,
                               std::function<void(std::exception_ptr)> onFailure,
                               std::function<void(const QString&, const QString&)> onLog,
                               std::function<void(qint64)> onPosition, std::shared_ptr<PcmStream> audio,
                               std::shared_ptr<Transcriber> server, RestartServer restartServer,
                               ServerReplaced onServerReplaced, std::unique_ptr<CycleClock> clock,
                               TrackerTiming timing)
    : modelName(std::move(modelName)), server(std::move(server)), timing(timing), windowMs(timing.windowMs),
      hopMs(timing.hopMs), engine(engine), onStatusChanged(std::move(onStatusChanged)),
      onFailure(std::move(onFailure)), onLog(std::move(onLog)), onPosition(std::move(onPosition)),
      audio(std::move(audio)), restartServer(std::move(restartServer)),
      onServerReplaced(std::move(onServerReplaced)), clock(std::move(clock)) {}

WhisperTracker::~WhisperTracker() {
    clock->cancel();
    if (m_subscribed)
        audio->cancel();
}

QString WhisperTracker::modeLabel() const {
    if (reconnecting)
        return QStringLiteral("reconnecting…");
    if (downgraded)
        return QStringLiteral("listening to your voice (%1, auto)").arg(modelName);
    return QStringLiteral("listening to your voice");
}

void WhisperTracker::start() {
    if (m_playing)
        return;
    m_playing = true;
    _log(QStringLiteral("config"),
         QStringLiteral("tracker window=%1ms hop=%2ms holdBack=%3s holdBackFlushOnStreamEnd "
                        "adaptiveWindow<=%4ms model=%5")
             .arg(windowMs)
             .arg(hopMs)
             .arg(timing.holdBackSeconds)
             .arg(timing.maxWindowMs)
             .arg(modelName));
    if (!m_subscribed) {
        m_subscribed = true;
        // An error of the stream goes to the owner, which stops this tracker.
        audio->listen({[this](const QByteArray& bytes) { _onChunk(bytes); },
                       [this](std::exception_ptr error) { onFailure(error); },
                       [this] { streamEnded = true; }});
    }
    _schedule(0);
}

QCoro::Task<> WhisperTracker::stop() {
    clock->cancel();
    if (m_subscribed) {
        m_subscribed = false;
        audio->cancel();
    }
    m_playing = false;
    co_return;
}

void WhisperTracker::resetAudioBuffers() {
    audioBuffer.clear();
    committedSeconds = audioSeconds;
    lastFed.clear();
}

int WhisperTracker::wordsPerMinute() {
    const qint64 since = clock->nowMs() - wordRateSpanMs;
    wordTimesMs.removeIf([since](qint64 ms) { return ms < since; });
    return int(wordTimesMs.size());
}

void WhisperTracker::_onChunk(const QByteArray& bytes) {
    audioBuffer.append(bytes);
    audioSeconds += double(bytes.size()) / bytesPerSecond;
    const qsizetype limit = qsizetype(windowMs) * 64;
    if (audioBuffer.size() > limit)
        audioBuffer.remove(0, audioBuffer.size() - limit);
}

void WhisperTracker::_schedule(int ms) {
    if (!m_playing)
        return;
    QPointer<WhisperTracker> self(this);
    clock->arm(ms, [self] {
        if (self)
            startDetached(self->_tick());
    });
}

void WhisperTracker::_log(const QString& tag, const QString& text) {
    if (onLog)
        onLog(tag, text);
}

QCoro::Task<> WhisperTracker::_tick() {
    if (!m_playing)
        co_return;
    if (audioBuffer.size() < leastCycleBytes) {
        _schedule(std::max(hopMs, leastIdleWaitMs));
        co_return;
    }
    const qint64 cycleStart = clock->nowMs();
    lastRms = rmsOf(audioBuffer);
    if (!ambientFloorValue) {
        if (!calibrationStart)
            calibrationStart = cycleStart;
        calibrationRms.append(lastRms);
        if (cycleStart - *calibrationStart >= calibrationMs) {
            ambientFloorValue = ambientFloor(calibrationRms);
            _log(QStringLiteral("gate"), QStringLiteral("ambient floor %1 from %2 samples")
                                             .arg(whole(*ambientFloorValue))
                                             .arg(calibrationRms.size()));
        }
    }
    peakRms = std::max(lastRms, peakRms) * peakDecay;
    gateThreshold =
        std::max({ambientFloorValue.value_or(thresholdFloor), thresholdFloor, peakRms * thresholdPeakShare});
    const double backlog = backlogSeconds();
    const double threshold = engine.paused && engine.voiceCommands ? pausedThreshold : gateThreshold;

    const bool loud = lastRms > threshold;
    const bool flush = !loud && !tailFlushed && engine.voiceCommands && backlog > leastFlushBacklog;
    if (!loud && !flush) {
        if (!gateBlocked) {
            _log(QStringLiteral("gate"),
                 QStringLiteral("blocked (rms %1 <= thresh %2)").arg(whole(lastRms), whole(threshold)));
        }
        gateBlocked = true;
        _schedule(std::max(hopMs, leastIdleWaitMs));
        co_return;
    }
    if (gateBlocked) {
        _log(QStringLiteral("gate"), QStringLiteral("open (rms %1, backlog %2s)")
                                         .arg(whole(lastRms), QString::number(backlog, 'f', 1)));
    }
    if (loud)
        tailFlushed = false;
    gateBlocked = false;

    QPointer<WhisperTracker> self(this);
    QCoro::Task<CycleOutcome> cycle = _transcribeAndFeed(flush);
    const CycleOutcome outcome = co_await std::move(cycle);
    if (!self)
        co_return;
    const double downgradeBacklog = outcome.downgradeBacklog;
    if (outcome.failure) {
        const bool goOn = _countFailure(outcome.failure);
        if (!self || !goOn)
            co_return;
    }

    cycleMs = int(clock->nowMs() - cycleStart);
    cycleEmaMs = cycleEmaMs ? *cycleEmaMs * 0.7 + cycleMs * 0.3 : double(cycleMs);
    _adapt();
    if (!downgraded) {
        downgradeStrikes = shouldDowngradeModel(modelName, windowMs, downgradeBacklog, cycleEmaMs.value_or(0))
                               ? downgradeStrikes + 1
                               : 0;
        if (downgradeStrikes >= downgradeAfter) {
            downgraded = true;
            QCoro::Task<> downgrade = _downgradeModel(downgradeBacklog);
            co_await std::move(downgrade);
            if (!self)
                co_return;
        }
    }
    _schedule(hopMs);
}

QCoro::Task<WhisperTracker::CycleOutcome> WhisperTracker::_transcribeAndFeed(bool flush) {
    CycleOutcome outcome;
    QPointer<WhisperTracker> self(this);
    try {
        const int sendMs = !flush && engine.lost ? std::min(windowMs, lostWindowMs) : windowMs;
        const qsizetype sendBytes =
            flush ? flushSpanBytes(windowMs, backlogSeconds()) : qsizetype(sendMs) * 32;
        const QByteArray pcm = audioBuffer.right(sendBytes);
        // The window ends where it was cut, however long the transcription takes: audio that
        // arrives meanwhile belongs to the next window.
        const double cutSeconds = audioSeconds;
        const std::shared_ptr<Transcriber> transcriber = server;
        QCoro::Task<QList<TimedWord>> request =
            transcriber->transcribeWords(buildWav(pcm), scriptContext.textFor(engine));
        const QList<TimedWord> heard = co_await std::move(request);
        if (!self)
            co_return outcome;

        const double windowStart = cutSeconds - double(pcm.size()) / bytesPerSecond;
        QList<TimedWord> placed = heard;
        for (TimedWord& word : placed) {
            word.start += windowStart;
            word.end += windowStart;
        }
        const double cutoff = flush || streamEnded ? cutSeconds : cutSeconds - timing.holdBackSeconds;
        if (flush)
            tailFlushed = true;
        outcome.downgradeBacklog = backlogSeconds();
        QList<TimedWord> fresh = selectNewWords(placed, committedSeconds, cutoff);
        _holdBackSeamRepeats(fresh);
        committedSeconds = std::max(committedSeconds, cutoff);
        consecutiveErrors = 0;
        if (reconnecting) {
            reconnecting = false;
            onPosition(engine.position);
        }
        if (!fresh.isEmpty())
            _feed(fresh);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void WhisperTracker::_holdBackSeamRepeats(QList<TimedWord>& fresh) {
    const qsizetype repeats = seamRepeats(lastFed, fresh);
    if (repeats == 0)
        return;
    QStringList held;
    for (qsizetype i = 0; i < repeats; ++i) {
        const TimedWord& first = lastFed[lastFed.size() - repeats + i];
        held.append(QStringLiteral("%1 %2–%3 s (fed at %4–%5 s)")
                        .arg(fresh[i].word, seconds(fresh[i].start), seconds(fresh[i].end),
                             seconds(first.start), seconds(first.end)));
    }
    _log(QStringLiteral("seam"), QStringLiteral("heard again, not fed: ") + held.join(QStringLiteral(", ")));
    fresh.remove(0, repeats);
    wordsHeldAtSeams += repeats;
}

void WhisperTracker::_feed(const QList<TimedWord>& timedWords) {
    QStringList words;
    for (const TimedWord& word : timedWords)
        words.append(word.word);
    lastFed = timedWords;
    const qint64 commandSeq = engine.commandSeq;
    const qint64 before = engine.position;
    const qint64 position = engine.feed(words);
    QString suffix;
    if (position == before && engine.lastCandidate) {
        suffix = QStringLiteral(" best=%1@%2x%3")
                     .arg(QString::number(engine.lastCandidate->value, 'f', 2))
                     .arg(engine.lastCandidate->position)
                     .arg(engine.lastCandidate->count);
    }
    _log(QStringLiteral("feed"), QStringLiteral("\"%1\" → pos=%2%3%4")
                                     .arg(words.join(u' '))
                                     .arg(position)
                                     .arg(engine.lost ? QStringLiteral(" (LOST)") : QString())
                                     .arg(suffix));
    if (engine.commandSeq != commandSeq) {
        // The audio that held the command must never be transcribed again.
        resetAudioBuffers();
        _log(QStringLiteral("command"), QStringLiteral("voice command fired: buffers reset"));
    }
    wordsFed += words.size();
    const qint64 now = clock->nowMs();
    for (qsizetype i = 0; i < words.size(); ++i)
        wordTimesMs.append(now);
    onPosition(position);
}

bool WhisperTracker::_countFailure(std::exception_ptr error) {
    ++consecutiveErrors;
    _log(QStringLiteral("server"),
         QStringLiteral("error #%1: %2").arg(consecutiveErrors).arg(unhandled::describe(error)));
    if (consecutiveErrors >= giveUpAfter) {
        // The owner stops this tracker; no further cycle is armed meanwhile.
        onFailure(error);
        return false;
    }
    if (consecutiveErrors >= reconnectAfter && !reconnecting) {
        reconnecting = true;
        onStatusChanged();
    }
    return true;
}

void WhisperTracker::_adapt() {
    const auto [newHop, newWindow] = coverageAdjust(cycleMs, hopMs, windowMs, timing);
    if (newHop != hopMs) {
        _log(QStringLiteral("hop"),
             QStringLiteral("hop %1→%2ms: cycle %3ms + hop outruns the usable window — audio "
                            "was falling through the gap")
                 .arg(hopMs)
                 .arg(newHop)
                 .arg(cycleMs));
        hopMs = newHop;
    }
    if (newWindow == windowMs)
        return;
    if (windowGrowthLatched || (lastGrowthCycleMs && cycleMs > *lastGrowthCycleMs + growthLatchMarginMs)) {
        if (!windowGrowthLatched) {
            windowGrowthLatched = true;
            _log(QStringLiteral("window"),
                 QStringLiteral("growth latched at %1ms — decode cost outpaces coverage gain on this machine")
                     .arg(windowMs));
        }
        return;
    }
    lastGrowthCycleMs = cycleMs;
    windowMs = newWindow;
    _log(QStringLiteral("window"),
         QStringLiteral("grew to %1ms (cycle was %2ms)").arg(windowMs).arg(cycleMs));
}

QCoro::Task<> WhisperTracker::_downgradeModel(double backlog) {
    _log(QStringLiteral("model"),
         QStringLiteral("downgrading %1→%2: cycle EMA %3ms, backlog %4s")
             .arg(modelName, fallbackModel, whole(cycleEmaMs.value_or(0)), QString::number(backlog, 'f', 1)));
    QPointer<WhisperTracker> self(this);
    const std::shared_ptr<Transcriber> previous = server;
    std::shared_ptr<Transcriber> replacement;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<Transcriber>> restart = restartServer(fallbackModel);
        replacement = co_await std::move(restart);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _log(QStringLiteral("model"), QStringLiteral("downgrade failed: %1 — staying on %2")
                                          .arg(unhandled::describe(failure), modelName));
        co_return;
    }
    server = replacement;
    modelName = fallbackModel;
    windowMs = timing.windowMs;
    hopMs = timing.hopMs;
    windowGrowthLatched = false;
    lastGrowthCycleMs.reset();
    _log(QStringLiteral("model"), QStringLiteral("downgrade complete — tracking on tiny.en"));
    // Before the next cycle transcribes on the replacement: its model's settings apply from
    // that first batch on.
    onServerReplaced(previous, replacement);
}
