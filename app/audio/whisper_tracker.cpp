/*
 * Turns a live PCM stream into reading positions: each cycle cuts the newest audio window, has a
 * transcriber recognize it and feeds the engine the words it has not had yet. Chunks collect in a
 * buffer while a self-rearming timer runs _tick(), which passes a loudness gate, awaits the
 * transcription, then tunes hop, window and model to the measured cycle time. Words are placed on
 * one time axis, the seconds of audio received so far, and m_committedSeconds marks how far that
 * axis is settled. Cycles run one after another, and code resuming from an await checks that the
 * tracker still exists before touching members.
 */
#include "audio/whisper_tracker.h"

#include "audio/recognition_language.h"
#include "audio/wav.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "engine/tokens.h"

#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Samples are two bytes wide, so this is 32 bytes to the millisecond. The bare factors 32 and 64
// further down rest on the same rate and must change with it.
constexpr qsizetype bytesPerSecond = 32000;
constexpr qsizetype leastCycleBytes = 32000;
constexpr qsizetype rmsSpanBytes = 25600;
constexpr qint64 calibrationMs = 3000;
// Applied once per cycle that reaches the gate: after about 138 such cycles with nothing louder,
// the peak has halved.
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

QString whole(double value) {
    return QString::number(value, 'f', 0);
}

QString seconds(double value) {
    return QString::number(value, 'f', 2);
}

} // namespace

// Loudness of the newest 0.8 s at most. The loop stops before a lone trailing byte, and the
// divisor of at least 1 makes an empty buffer give 0 instead of a division by zero.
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

// Takes the lower quartile, so that speech during calibration hardly lifts the result as long as
// enough of the readings are quiet. With 20 readings it picks the sixth smallest; a value of 200
// there gives a floor of 300. The result stays within 150 to 500.
double ambientFloor(const QList<double>& values) {
    if (values.isEmpty())
        return thresholdFloor;
    QList<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double quartile = sorted[qsizetype(std::floor(sorted.size() * 0.25))];
    return std::clamp(quartile * 1.5, thresholdFloor, 500.0);
}

// The backlog plus 0.3 s of lead-in, at least 1 s and at most the window: a backlog of 1.2 s gives
// 1.5 s, or 48000 bytes. The inner max keeps the upper bound from falling below the lower one,
// which std::clamp requires. Rounding to whole milliseconds keeps the span on a sample boundary.
qsizetype flushSpanBytes(int windowMs, double backlogSeconds) {
    const double seconds = std::clamp(backlogSeconds + 0.3, 1.0, std::max(1.0, windowMs / 1000.0));
    return qsizetype(std::llround(seconds * 1000)) * 32;
}

// A word belongs to the span its end falls in, with `after` excluded and `upTo` included.
// Consecutive calls that pass the old `upTo` as `after` therefore neither skip nor double a word
// whose end time stays the same.
QList<TimedWord> selectNewWords(const QList<TimedWord>& words, double after, double upTo) {
    QList<TimedWord> selected;
    for (const TimedWord& word : words) {
        if (word.end > after && word.end <= upTo)
            selected.append(word);
    }
    return selected;
}

// Finds the longest tail of `fed` that reappears as the head of `fresh`, trying long matches
// first. For fed "the quick fox" and fresh "quick fox jumps", three words fail and two match, so
// the result is 2, provided the times agree too. Either list being empty gives 0.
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

// Usable is the part of a window whose words are not held back: 4000 ms with 0.5 s held back
// leaves 3500. A cycle of 3200 plus a hop of 400 exceeds that, so the hop drops to 0; a cycle of
// 3600 also widens the window to 4500, if the maximum allows. Neither value is ever moved back
// here.
std::pair<int, int> coverageAdjust(int cycleMs, int hopMs, int windowMs, const TrackerTiming& timing) {
    const int usableMs = windowMs - int(std::lround(timing.holdBackSeconds * 1000));
    const int hop = hopMs > 0 && cycleMs + hopMs > usableMs ? 0 : hopMs;
    const int window = cycleMs >= usableMs && windowMs < timing.maxWindowMs
                           ? std::min(windowMs + growthStepMs, timing.maxWindowMs)
                           : windowMs;
    return {hop, window};
}

// A model that is its own faster model has nothing to fall back to. Otherwise both signs are
// needed: with a 4000 ms window, an average cycle above 3000 ms and more than 2 s of backlog.
bool shouldDowngradeModel(const QString& modelName, int windowMs, double backlogSeconds, double cycleEmaMs) {
    return modelName != fasterModelOf(modelName) && cycleEmaMs > windowMs * 0.75 && backlogSeconds > 2.0;
}

// m_windowMs and m_hopMs are working copies that adapt while running; m_timing keeps the starting
// values, which a model change restores.
WhisperTracker::WhisperTracker(QString modelName, Engine& engine, std::function<void()> onStatusChanged,
                               std::function<void(std::exception_ptr)> onFailure,
                               std::function<void(const QString&, const QString&)> onLog,
                               PositionCallback onPosition, std::shared_ptr<PcmStream> audio,
                               std::shared_ptr<Transcriber> server, RestartServer restartServer,
                               ServerReplaced onServerReplaced, std::unique_ptr<CycleClock> clock,
                               TrackerTiming timing)
    : m_engine(engine), m_onStatusChanged(std::move(onStatusChanged)), m_onFailure(std::move(onFailure)),
      m_onLog(std::move(onLog)), m_onPosition(std::move(onPosition)), m_audio(std::move(audio)),
      m_restartServer(std::move(restartServer)), m_onServerReplaced(std::move(onServerReplaced)),
      m_clock(std::move(clock)), m_modelName(std::move(modelName)), m_server(std::move(server)),
      m_timing(timing), m_windowMs(timing.windowMs), m_hopMs(timing.hopMs) {}

// The stream's callbacks hold a bare `this`, so the subscription has to end before the object
// does.
WhisperTracker::~WhisperTracker() {
    m_clock->cancel();
    if (m_subscribed)
        m_audio->cancel();
}

// Reconnecting takes precedence over the note about the changed model.
QString WhisperTracker::modeLabel() const {
    if (m_reconnecting)
        return QStringLiteral("reconnecting…");
    if (m_downgraded)
        return QStringLiteral("listening to your voice (%1, auto)").arg(m_modelName);
    return QStringLiteral("listening to your voice");
}

// Does nothing while already playing. m_playing has to be set before _schedule(), which arms
// nothing otherwise.
void WhisperTracker::start() {
    if (m_playing)
        return;
    m_playing = true;
    _log(QStringLiteral("config"),
         QStringLiteral("tracker window=%1ms hop=%2ms holdBack=%3s holdBackFlushOnStreamEnd "
                        "adaptiveWindow<=%4ms model=%5")
             .arg(m_windowMs)
             .arg(m_hopMs)
             .arg(m_timing.holdBackSeconds)
             .arg(m_timing.maxWindowMs)
             .arg(m_modelName));
    if (!m_subscribed) {
        m_subscribed = true;
        // An error of the stream goes to the owner, which stops this tracker.
        m_audio->listen({[this](const QByteArray& bytes) { _onChunk(bytes); },
                         [this](std::exception_ptr error) { m_onFailure(error); },
                         [this] { m_streamEnded = true; }});
    }
    _schedule(0);
}

// A transcription already under way is not interrupted; it finds m_playing false when it resumes
// and drops its words.
QCoro::Task<> WhisperTracker::stop() {
    m_clock->cancel();
    if (m_subscribed) {
        m_subscribed = false;
        m_audio->cancel();
    }
    m_playing = false;
    co_return;
}

// m_audioSeconds keeps counting, since word times are measured on it. Moving the commit mark up to
// it rules out words that end in the audio received so far, even from a request still in flight.
void WhisperTracker::resetAudioBuffers() {
    m_audioBuffer.clear();
    m_committedSeconds = m_audioSeconds;
    m_lastFed.clear();
}

TrackerStats WhisperTracker::stats() const {
    return {.modelName = m_modelName,
            .windowMs = m_windowMs,
            .hopMs = m_hopMs,
            .cycleMs = m_cycleMs,
            .audioSeconds = m_audioSeconds,
            .committedSeconds = m_committedSeconds,
            .lastRms = m_lastRms,
            .peakRms = m_peakRms,
            .gateThreshold = m_gateThreshold,
            .gateBlocked = m_gateBlocked,
            .wordsFed = m_wordsFed,
            .wordsHeldAtSeams = m_wordsHeldAtSeams,
            .wordsPerMinute = _wordsPerMinute()};
}

// Counts the words fed in the last 60 s, dropping older time stamps on the way. During the first
// minute it is the count so far, not a projection.
int WhisperTracker::_wordsPerMinute() const {
    const qint64 since = m_clock->nowMs() - wordRateSpanMs;
    m_wordTimesMs.removeIf([since](qint64 ms) { return ms < since; });
    return int(m_wordTimesMs.size());
}

// Keeps the newest two windows of audio, for example 8 s for a 4000 ms window. Dropped bytes still
// count in m_audioSeconds, so the time axis does not shift when the buffer is trimmed.
void WhisperTracker::_onChunk(const QByteArray& bytes) {
    m_audioBuffer.append(bytes);
    m_audioSeconds += double(bytes.size()) / bytesPerSecond;
    const qsizetype limit = qsizetype(m_windowMs) * 64;
    if (m_audioBuffer.size() > limit)
        m_audioBuffer.remove(0, m_audioBuffer.size() - limit);
}

// The timer callback holds a weak pointer, so one that fires after the tracker is gone does
// nothing.
void WhisperTracker::_schedule(int ms) {
    if (!m_playing)
        return;
    QPointer<WhisperTracker> self(this);
    m_clock->arm(ms, [self] {
        if (self)
            startDetached(self->_tick());
    });
}

void WhisperTracker::_log(const QString& tag, const QString& text) {
    if (m_onLog)
        m_onLog(tag, text);
}

// Runs one cycle and arms the next at its end, so the hop is a pause between cycles rather than a
// fixed period. Paths that return without arming end the loop: the tracker was stopped or
// destroyed, or the failures reached their limit.
QCoro::Task<> WhisperTracker::_tick() {
    if (!m_playing)
        co_return;
    if (m_audioBuffer.size() < leastCycleBytes) {
        _schedule(std::max(m_hopMs, leastIdleWaitMs));
        co_return;
    }
    const qint64 cycleStart = m_clock->nowMs();
    m_lastRms = rmsOf(m_audioBuffer);
    // Calibration runs once, over the first 3 s of cycles that have enough audio. Until it ends,
    // the fixed floor of 150 stands in.
    if (!m_ambientFloor) {
        if (!m_calibrationStart)
            m_calibrationStart = cycleStart;
        m_calibrationRms.append(m_lastRms);
        if (cycleStart - *m_calibrationStart >= calibrationMs) {
            m_ambientFloor = ambientFloor(m_calibrationRms);
            _log(QStringLiteral("gate"), QStringLiteral("ambient floor %1 from %2 samples")
                                             .arg(whole(*m_ambientFloor))
                                             .arg(m_calibrationRms.size()));
        }
    }
    m_peakRms = std::max(m_lastRms, m_peakRms) * peakDecay;
    // The highest of the three wins: with an ambient floor of 300, a peak of 5000 sets the gate at
    // 600, while a peak of 2000 would give 240 and leaves it at 300.
    m_gateThreshold =
        std::max({m_ambientFloor.value_or(thresholdFloor), thresholdFloor, m_peakRms * thresholdPeakShare});
    // While the engine is paused with voice commands on, a much lower bar applies, so that a
    // softly spoken command still reaches the recognizer.
    const double backlog = _backlogSeconds();
    const double threshold =
        m_engine.paused() && m_engine.voiceCommands() ? pausedThreshold : m_gateThreshold;

    const bool loud = m_lastRms > threshold;
    // When the voice falls silent, the last words may still be held back. One quiet cycle is let
    // through to collect them; m_tailFlushed then bars another until the room is loud again.
    const bool flush = !loud && !m_tailFlushed && m_engine.voiceCommands() && backlog > leastFlushBacklog;
    if (!loud && !flush) {
        // Logged on the change of state only, not for each quiet cycle.
        if (!m_gateBlocked) {
            _log(QStringLiteral("gate"),
                 QStringLiteral("blocked (rms %1 <= thresh %2)").arg(whole(m_lastRms), whole(threshold)));
        }
        m_gateBlocked = true;
        _schedule(std::max(m_hopMs, leastIdleWaitMs));
        co_return;
    }
    if (m_gateBlocked) {
        _log(QStringLiteral("gate"), QStringLiteral("open (rms %1, backlog %2s)")
                                         .arg(whole(m_lastRms), QString::number(backlog, 'f', 1)));
    }
    if (loud)
        m_tailFlushed = false;
    m_gateBlocked = false;

    QPointer<WhisperTracker> self(this);
    QCoro::Task<CycleOutcome> cycle = _transcribeAndFeed(flush);
    const CycleOutcome outcome = co_await std::move(cycle);
    // `self` is tested first because m_playing is itself a member and cannot be read once the
    // tracker is gone.
    if (!self || !m_playing)
        co_return;
    const double downgradeBacklog = outcome.downgradeBacklog;
    if (outcome.failure) {
        // The callbacks inside may destroy the tracker, hence the second look at `self`. A failure
        // below the limit falls through, so its duration counts like that of any other cycle.
        const bool goOn = _countFailure(outcome.failure);
        if (!self || !goOn)
            co_return;
    }

    m_cycleMs = int(m_clock->nowMs() - cycleStart);
    // A moving average that starts at the first cycle's value: from 2000 ms, a cycle of 3000 ms
    // moves it to 2300.
    m_cycleEmaMs = m_cycleEmaMs ? *m_cycleEmaMs * 0.7 + m_cycleMs * 0.3 : double(m_cycleMs);
    _adapt();
    if (!m_downgraded) {
        // The strikes must come in a row; one cycle that keeps up sets them back to 0.
        m_downgradeStrikes =
            shouldDowngradeModel(m_modelName, m_windowMs, downgradeBacklog, m_cycleEmaMs.value_or(0))
                ? m_downgradeStrikes + 1
                : 0;
        if (m_downgradeStrikes >= downgradeAfter) {
            QCoro::Task<> downgrade = _downgradeModel(downgradeBacklog);
            co_await std::move(downgrade);
            if (!self)
                co_return;
        }
    }
    // If the tracker was stopped during the model change, _schedule() sees that and arms nothing.
    _schedule(m_hopMs);
}

// Errors come back in the outcome instead of being thrown, and that includes those raised while
// feeding the engine. Otherwise they would leave _tick() before it arms the next cycle.
QCoro::Task<WhisperTracker::CycleOutcome> WhisperTracker::_transcribeAndFeed(bool flush) {
    CycleOutcome outcome;
    QPointer<WhisperTracker> self(this);
    try {
        // While the engine is lost, only the newest 2 s are sent, or less if the window is
        // shorter. A flush goes by the backlog instead.
        const int sendMs = !flush && m_engine.lost() ? std::min(m_windowMs, lostWindowMs) : m_windowMs;
        const qsizetype sendBytes =
            flush ? flushSpanBytes(m_windowMs, _backlogSeconds()) : qsizetype(sendMs) * 32;
        const QByteArray pcm = m_audioBuffer.right(sendBytes);
        // The window ends where it was cut, however long the transcription takes: audio that
        // arrives meanwhile belongs to the next window.
        const double cutSeconds = m_audioSeconds;
        // A copy of the pointer keeps this transcriber alive until its request has finished,
        // whatever m_server holds by then.
        const std::shared_ptr<Transcriber> transcriber = m_server;
        QCoro::Task<QList<TimedWord>> request =
            transcriber->transcribeWords(buildWav(pcm), m_scriptContext.textFor(m_engine));
        const QList<TimedWord> heard = co_await std::move(request);
        // A stopped tracker delivers nothing more: its owner may have retired it meanwhile.
        if (!self || !m_playing)
            co_return outcome;

        // Uses the bytes really cut, because the buffer may hold less than was asked for. With the
        // cut at 20 s and 128000 bytes sent, the window starts at 16 s, and a word heard at 1.2 s
        // is placed at 17.2 s.
        const double windowStart = cutSeconds - double(pcm.size()) / bytesPerSecond;
        QList<TimedWord> placed = heard;
        for (TimedWord& word : placed) {
            word.start += windowStart;
            word.end += windowStart;
        }
        // A word close to the cut may be only half recorded, so it waits for the next window: with
        // a cut at 20 s and 0.5 s held back, a word ending at 19.8 s is not taken yet. After a
        // flush or the end of the stream there may be no such window, so everything up to the cut
        // is taken.
        const double cutoff = flush || m_streamEnded ? cutSeconds : cutSeconds - m_timing.holdBackSeconds;
        if (flush)
            m_tailFlushed = true;
        // Read before the commit mark advances below, so it shows how far behind the tracker was
        // when the answer arrived.
        outcome.downgradeBacklog = _backlogSeconds();
        QList<TimedWord> fresh = selectNewWords(placed, m_committedSeconds, cutoff);
        _holdBackSeamRepeats(fresh);
        // The mark must not move back. After a flush committed 20.0 s, a normal cycle cut at 20.3
        // s has its cutoff at 19.8 s and would otherwise reopen words already fed.
        m_committedSeconds = std::max(m_committedSeconds, cutoff);
        m_consecutiveErrors = 0;
        if (m_reconnecting) {
            m_reconnecting = false;
            // Reports the unchanged position, so the owner learns of the recovery even if this
            // window brought no new words.
            m_onPosition(m_engine.position(), std::nullopt);
        }
        if (!fresh.isEmpty())
            _feed(fresh);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// The commit mark alone cannot stop a word whose end drifts between windows: fed with its end at
// 19.45 s and a mark of 19.5 s, then heard again ending at 19.55 s, it passes as new. Removing the
// repeats here keeps the engine from getting it twice.
void WhisperTracker::_holdBackSeamRepeats(QList<TimedWord>& fresh) {
    const qsizetype repeats = seamRepeats(m_lastFed, fresh);
    if (repeats == 0)
        return;
    QStringList held;
    for (qsizetype i = 0; i < repeats; ++i) {
        const TimedWord& first = m_lastFed[m_lastFed.size() - repeats + i];
        held.append(QStringLiteral("%1 %2–%3 s (fed at %4–%5 s)")
                        .arg(fresh[i].word, seconds(fresh[i].start), seconds(fresh[i].end),
                             seconds(first.start), seconds(first.end)));
    }
    _log(QStringLiteral("seam"), QStringLiteral("heard again, not fed: ") + held.join(QStringLiteral(", ")));
    fresh.remove(0, repeats);
    m_wordsHeldAtSeams += repeats;
}

void WhisperTracker::_feed(const QList<TimedWord>& timedWords) {
    QStringList words;
    for (const TimedWord& word : timedWords)
        words.append(word.word);
    // Must be set before the command branch below, whose reset clears it again.
    m_lastFed = timedWords;
    const qint64 before = m_engine.position();
    const FeedResult fed = m_engine.feed(words);
    const qint64 position = fed.position;
    QString suffix;
    // When the words did not move the position, the log adds the engine's best candidate to show
    // how near a match came.
    if (const std::optional<Candidate>& best = m_engine.lastCandidate(); position == before && best) {
        suffix = QStringLiteral(" best=%1@%2x%3")
                     .arg(QString::number(best->value, 'f', 2))
                     .arg(best->position)
                     .arg(best->count);
    }
    _log(QStringLiteral("feed"), QStringLiteral("\"%1\" → pos=%2%3%4")
                                     .arg(words.join(u' '))
                                     .arg(position)
                                     .arg(m_engine.lost() ? QStringLiteral(" (LOST)") : QString())
                                     .arg(suffix));
    if (fed.command) {
        // The audio that held the command must never be transcribed again.
        resetAudioBuffers();
        _log(QStringLiteral("command"), QStringLiteral("voice command fired: buffers reset"));
    }
    m_wordsFed += words.size();
    const qint64 now = m_clock->nowMs();
    for (qsizetype i = 0; i < words.size(); ++i)
        m_wordTimesMs.append(now);
    // Comes after the bookkeeping, so stats read from within the callback already include these
    // words.
    m_onPosition(position, fed.command);
}

// Returns false when the loop must end. The count covers failures in a row, as a successful
// transcription resets it: the third turns the status to reconnecting, reported once per outage,
// and the eighth hands the error to the owner.
bool WhisperTracker::_countFailure(std::exception_ptr error) {
    ++m_consecutiveErrors;
    _log(QStringLiteral("server"),
         QStringLiteral("error #%1: %2").arg(m_consecutiveErrors).arg(unhandled::describe(error)));
    if (m_consecutiveErrors >= giveUpAfter) {
        // The owner stops this tracker; no further cycle is armed meanwhile.
        m_onFailure(error);
        return false;
    }
    if (m_consecutiveErrors >= reconnectAfter && !m_reconnecting) {
        m_reconnecting = true;
        m_onStatusChanged();
    }
    return true;
}

// The hop follows the advice at once, but the window grows only while growth pays off. If the
// cycle at the last growth took 3600 ms and one that asks for more takes over 4350, growth stops
// for good on this model.
void WhisperTracker::_adapt() {
    const auto [newHop, newWindow] = coverageAdjust(m_cycleMs, m_hopMs, m_windowMs, m_timing);
    if (newHop != m_hopMs) {
        _log(QStringLiteral("hop"),
             QStringLiteral("hop %1→%2ms: cycle %3ms + hop outruns the usable window — audio "
                            "was falling through the gap")
                 .arg(m_hopMs)
                 .arg(newHop)
                 .arg(m_cycleMs));
        m_hopMs = newHop;
    }
    if (newWindow == m_windowMs)
        return;
    if (m_windowGrowthLatched ||
        (m_lastGrowthCycleMs && m_cycleMs > *m_lastGrowthCycleMs + growthLatchMarginMs)) {
        if (!m_windowGrowthLatched) {
            m_windowGrowthLatched = true;
            _log(QStringLiteral("window"),
                 QStringLiteral("growth latched at %1ms — decode cost outpaces coverage gain on this machine")
                     .arg(m_windowMs));
        }
        return;
    }
    m_lastGrowthCycleMs = m_cycleMs;
    m_windowMs = newWindow;
    _log(QStringLiteral("window"),
         QStringLiteral("grew to %1ms (cycle was %2ms)").arg(m_windowMs).arg(m_cycleMs));
}

// The new server is awaited before anything is swapped, so a failed restart leaves the old server,
// model name and timing in use.
QCoro::Task<> WhisperTracker::_downgradeModel(double backlog) {
    // Set before the await and kept on failure, so the change is attempted only once.
    m_downgraded = true;
    const QString fallbackModel = fasterModelOf(m_modelName);
    _log(QStringLiteral("model"), QStringLiteral("downgrading %1→%2: cycle EMA %3ms, backlog %4s")
                                      .arg(m_modelName, fallbackModel, whole(m_cycleEmaMs.value_or(0)),
                                           QString::number(backlog, 'f', 1)));
    QPointer<WhisperTracker> self(this);
    const std::shared_ptr<Transcriber> previous = m_server;
    std::shared_ptr<Transcriber> replacement;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<Transcriber>> restart = m_restartServer(fallbackModel);
        replacement = co_await std::move(restart);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _log(QStringLiteral("model"), QStringLiteral("downgrade failed: %1 — staying on %2")
                                          .arg(unhandled::describe(failure), m_modelName));
        co_return;
    }
    m_server = replacement;
    m_modelName = fallbackModel;
    // The adapted window, hop and growth latch reflect the previous model's speed, so the new one
    // starts from the configured values.
    m_windowMs = m_timing.windowMs;
    m_hopMs = m_timing.hopMs;
    m_windowGrowthLatched = false;
    m_lastGrowthCycleMs.reset();
    _log(QStringLiteral("model"), QStringLiteral("downgrade complete — tracking on %1").arg(m_modelName));
    // Before the next cycle transcribes on the replacement: its model's settings apply from
    // that first batch on.
    m_onServerReplaced(previous, replacement);
}
