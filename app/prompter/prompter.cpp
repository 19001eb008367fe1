/*
 * Ties the script's layout, the run that reads it and the view that follows the reader into one
 * object for the views to paint. Input comes in through act() and through the run's signals;
 * movement is passed on to m_follow, and changed() asks for a repaint. The head of the script is
 * laid out first, and the rest follows in short timer slices as the worker's analysis allows. The
 * views call advanceFrame() to move the time and the glide on. The diagnostic log opens and closes
 * in coroutines that can outlast a switch or the prompter itself, so they check both after
 * waiting.
 */
#include "prompter/prompter.h"

#include "audio/voice_tracker.h"
#include "common/async.h"
#include "common/diag_log.h"
#include "engine/align.h"
#include "engine/script_analysis.h"
#include "prompter/prompter_diagnostics.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int controlsHideMs = 2000;
constexpr int diagSnapshotMs = 500;
constexpr int noticeMs = 1500;
constexpr qint64 layoutSliceMs = 4;
constexpr qsizetype layoutSliceWords = 200;
// Ample for the first screens the layout lays out at once: the words read at once, before the
// whole script is analysed on a worker.
constexpr qsizetype headCharacters = 32000;

// Takes the log by value: the coroutine's frame owns it until the close has finished, even when
// the prompter that held it is gone.
QCoro::Task<> closeDiagLog(std::unique_ptr<DiagLog> log, QString reason) {
    QCoro::Task<> closing = log->close(reason);
    co_await closing;
}

} // namespace

// The members build on each other in the order the class declares them: m_layout and m_run take
// m_script, and m_follow takes references to both. The callbacks given to m_follow use members
// such as m_viewport that are initialised after it, so they must not be called while it is being
// constructed.
Prompter::Prompter(QString title, const QString& text, SettingsStore& settings, MicSource& mic,
                   PrompterRun::Services services, QObject* parent)
    : QObject(parent), m_title(std::move(title)), m_settings(settings),
      m_script(analyzeScriptOnWorker(text, RecognitionLanguage(settings.settings().language).alphabet())),
      m_layout(ShownScript::head(text, headCharacters), m_script.part(&ScriptAnalysis::shown)),
      m_run(std::make_unique<PrompterRun>(m_script, settings.settings(), mic, std::move(services))),
      m_follow(*m_run, m_layout,
               {[this] { return m_viewport.height(); }, [this] { act(PrompterAction::fontUp); },
                [this] { act(PrompterAction::fontDown); }, [this] { showControls(); }}) {
    startDetached(_layOutWhenAnalysed());
    connect(m_run.get(), &PrompterRun::positionReported, this, &Prompter::_onPosition);
    connect(m_run.get(), &PrompterRun::statusChanged, this, &Prompter::_onRunStatus);
    connect(m_run.get(), &PrompterRun::autoResumed, this, &Prompter::_onAutoResumed);
    connect(m_run.get(), &PrompterRun::logged, this, &Prompter::_log);

    // Not a single shot: once started with 0 ms it fires on each pass of the event loop until
    // _layOutSlice() stops it.
    connect(&m_layoutTimer, &QTimer::timeout, this, &Prompter::_layOutSlice);
    m_controlsTimer.setSingleShot(true);
    connect(&m_controlsTimer, &QTimer::timeout, this, [this] {
        // While nothing moves, the controls stay and the timer has run out; _onRunStatus() then
        // starts it again once the text moves.
        if (live()) {
            m_controlsVisible = false;
            Q_EMIT changed();
        }
    });
    // Runs only while diagnostics show. The repaint refreshes the box even while the log file is
    // still being opened and the snapshot is dropped.
    connect(&m_diagTimer, &QTimer::timeout, this, [this] {
        _logSnapshot();
        Q_EMIT changed();
    });
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.clear();
        Q_EMIT changed();
    });
    showControls();
    // After the first frame, so "starting voice…" shows even when the answer comes at once.
    QTimer::singleShot(0, this, [this] { m_run->start(); });
}

Prompter::~Prompter() {
    if (m_diagLog)
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("prompter closed")));
    // Ended here and not with the members, because the run's signals lead to slots that use
    // m_follow and the timers, which would be destroyed before it. The log has been moved out by
    // now, so a late _log() does nothing.
    m_run.reset();
}

const QStringList& Prompter::words() const {
    return m_run->words();
}

const Settings& Prompter::settings() const {
    return m_settings.settings();
}

// ---- The one door ----------------------------------------------------------------------------

void Prompter::act(PrompterAction action) {
    switch (action) {
    case PrompterAction::togglePlay:
        _togglePlay();
        break;
    case PrompterAction::sentenceForward:
    case PrompterAction::lineDown:
    case PrompterAction::sentenceBack:
    case PrompterAction::lineUp:
    case PrompterAction::pageDown:
    case PrompterAction::pageUp:
    case PrompterAction::top:
        m_follow.navigate(action);
        Q_EMIT changed();
        break;
    case PrompterAction::fontUp:
        // From 48 in steps of 4, twelve steps up reach 96 and six down reach 24. A step at the
        // limit sets the same size again, which still shows the controls.
        _setFontSize(std::min(m_fontSize + fontStep, maxFontSize));
        break;
    case PrompterAction::fontDown:
        _setFontSize(std::max(m_fontSize - fontStep, minFontSize));
        break;
    case PrompterAction::mirror:
        m_mirrored = !m_mirrored;
        Q_EMIT changed();
        break;
    case PrompterAction::diagnostics:
        _toggleDiag();
        break;
    case PrompterAction::exit:
        Q_EMIT exitRequested();
        break;
    case PrompterAction::rateDown:
        _changeSteadyRate(-Settings::steadyWpmStep);
        break;
    case PrompterAction::rateUp:
        _changeSteadyRate(Settings::steadyWpmStep);
        break;
    case PrompterAction::none:
        break;
    // Only skin0 to skin5 are left here. An action added outside that block without its own case
    // would arrive here too and ask for skin -1.
    default:
        Q_EMIT skinRequested(skinIndexOf(action));
        break;
    }
}

void Prompter::_togglePlay() {
    m_follow.togglePlay();
    Q_EMIT changed();
}

void Prompter::_setFontSize(double size) {
    m_fontSize = size;
    updateLayout();
    // m_follow reads the same m_layout, so it is told only after updateLayout() has applied the
    // new size.
    m_follow.layoutChanged();
    showControls();
}

bool Prompter::steadyRateOffered() const {
    return settings().withoutVoice == Settings::WithoutVoice::steadyScroll;
}

int Prompter::steadyWordsPerMinute() const {
    return settings().steadyWpmInRange();
}

// Only while the steady scroll is the reader without a voice; its actions do nothing otherwise.
void Prompter::_changeSteadyRate(int delta) {
    if (!steadyRateOffered())
        return;
    // Steps from the value already brought into range, so a stored number far outside it does not
    // swallow the first presses.
    const int rate =
        std::clamp(settings().steadyWpmInRange() + delta, Settings::minSteadyWpm, Settings::maxSteadyWpm);
    // The rate is captured by value because the detached change may outlast this call. The run is
    // given the same number directly and does not wait for the settings to be stored.
    startDetached(m_settings.change([rate](Settings& stored) { stored.steadyWpm = rate; }));
    m_run->setSteadyWordsPerMinute(rate);
    m_notice = QStringLiteral("steady scroll ") + QString::number(rate) + QStringLiteral(" wpm");
    // Starting a running timer restarts it, so after several quick presses the last notice still
    // shows for its full 1500 ms.
    m_noticeTimer.start(noticeMs);
    showControls();
}

void Prompter::setMirror(MirrorMode mode) {
    m_mirrored = mode != MirrorMode::none;
    // Turning the mirror off keeps the axis, so the mirror action later brings back the last one
    // used and not the default.
    if (m_mirrored)
        m_mirrorAxis = mode;
    Q_EMIT changed();
}

void Prompter::showControls() {
    m_controlsVisible = true;
    // Restarts the wait, so the controls hide two seconds after the last call and not after the
    // first.
    m_controlsTimer.start(controlsHideMs);
    Q_EMIT changed();
}

// ---- The run and the frames ------------------------------------------------------------------

void Prompter::_onPosition(std::optional<VoiceCommand> command) {
    m_follow.onPosition(command);
    Q_EMIT changed();
}

// The controls' fade came while the countdown ran or the voice started, when nothing moved:
// it comes again two seconds after the text starts moving.
void Prompter::_onRunStatus() {
    // A timer that is already running is left alone; restarting it on every status change would
    // keep putting the fade off.
    if (m_controlsVisible && !m_controlsTimer.isActive() && live())
        m_controlsTimer.start(controlsHideMs);
    Q_EMIT changed();
}

void Prompter::_onAutoResumed() {
    m_follow.onAutoResumed();
    Q_EMIT changed();
}

void Prompter::setViewport(QSizeF size) {
    // Compares height as well as width: the layout depends on the width only, but the guide band
    // moves with the height.
    if (size == m_viewport)
        return;
    m_viewport = size;
    updateLayout();
    m_follow.aim();
}

void Prompter::updateLayout() {
    // Set on every call, even when the words need no new layout: a guide fraction of 0.3 in a
    // viewport 1000 high puts the band at 300.
    m_follow.setGuideY(settings().guideFractionInRange() * m_viewport.height());
    // update() is not reached before the viewport has a real size. The slices start only when it
    // returns true and words are still to be laid out.
    if (m_viewport.width() > 0 && m_viewport.height() > 0 &&
        m_layout.update(settings().fontFamily, m_fontSize, m_viewport.width()) && !m_layout.complete())
        m_layoutTimer.start(0);
}

// A few milliseconds of laying out at a time, so frames keep coming while a long script is
// laid out.
void Prompter::_layOutSlice() {
    QElapsedTimer slice;
    slice.start();
    // The clock is read between batches of 200 words, so a slice can overrun its 4 ms by the batch
    // it is in. canContinue() also turns false when the words that have come run out.
    while (m_layout.canContinue() && slice.elapsed() < layoutSliceMs)
        m_layout.continueLayout(layoutSliceWords);
    // Left running with nothing to do, a 0 ms timer would keep the event loop busy.
    // _layOutWhenAnalysed() starts it again if the script is not complete.
    if (!m_layout.canContinue())
        m_layoutTimer.stop();
}

// The slices stop at the end of the words that have come; the rest comes with the analysis.
QCoro::Task<> Prompter::_layOutWhenAnalysed() {
    // The prompter may be destroyed during the wait, so no member may be touched afterwards until
    // self has been checked. The future is a local for the same reason: it lives in the
    // coroutine's frame.
    QPointer<Prompter> self(this);
    QFuture<void> analysing = m_script.finished();
    co_await analysing;
    // If no viewport has come yet there is nothing to continue; the first updateLayout() then
    // starts the slices itself.
    if (self && m_layout.isLaidOut() && !m_layout.complete())
        m_layoutTimer.start(0);
}

bool Prompter::advanceFrame() {
    // Comes before the layout check, so the reading time is noted even in frames that have nothing
    // to show.
    m_run->noteTime();
    if (!m_layout.isLaidOut())
        return false;
    return m_follow.onFrame(m_fontSize, settings().glideMsInRange());
}

// ---- What the views show ---------------------------------------------------------------------

QString Prompter::statusText() const {
    // Must stay first: the reader that engine() and tracker() below lead to may not exist while
    // the voice starts.
    if (startingVoice())
        return QStringLiteral("starting voice…");
    // A lost voice shows before a pause: the presenter must know that nothing follows them.
    if (const std::optional<QString>& loss = m_run->voiceLoss())
        return *loss;
    if (engine().paused()) {
        return settings().voiceCommands ? QStringLiteral("paused — say \"teleprompter resume\"")
                                        : QStringLiteral("paused");
    }
    // While playing, a missing model replaces the mode label, whereas a voice note is only added
    // to it, as "label — note", and only for a live tracker.
    if (tracker().playing()) {
        if (const std::optional<QString>& missing = m_run->missingModel())
            return *missing;
        const std::optional<QString>& note = m_run->voiceNote();
        return note && m_run->liveTracker() ? tracker().modeLabel() + QStringLiteral(" — ") + *note
                                            : tracker().modeLabel();
    }
    // Neither paused by the engine nor playing: this reads as paused too, without the spoken hint,
    // even with voice commands on.
    return QStringLiteral("paused");
}

bool Prompter::live() const {
    // Nothing plays during voice start-up, when the reader may not be made yet.
    return !startingVoice() && tracker().playing() && !engine().paused();
}

ReadingTime::Figures Prompter::readingTime() const {
    return m_run->readingFigures(statusText());
}

QStringList Prompter::diagnosticsLines() const {
    if (!m_diagVisible)
        return {};
    QStringList lines =
        prompterDiagnostics::overlayLines(prompterDiagnostics::voiceStats(*m_run), engine().position(),
                                          words().size(), m_follow.scroller().display, readingTime());
    // No voice stats while the voice is lost: the box says so rather than "simulated mode".
    if (const std::optional<QString>& loss = m_run->voiceLoss())
        lines.replaceInStrings(QStringLiteral("simulated mode — no voice stats"),
                               QStringLiteral("no voice: ") + *loss);
    return lines;
}

// ---- Diagnostics -----------------------------------------------------------------------------

void Prompter::_toggleDiag() {
    m_diagVisible = !m_diagVisible;
    m_diagTimer.stop();
    // Marks any opening still under way as out of date. Switched on (1), off (2) and on (3) in
    // quick succession, the first opening finds 3 instead of 1 and closes its own log, and only
    // the third is kept.
    ++m_diagGeneration;
    if (m_diagVisible) {
        m_diagTimer.start(diagSnapshotMs);
        startDetached(_openDiagLog(m_diagGeneration));
    } else if (m_diagLog) {
        // m_follow lets go of its logging callback before the log is moved away. When the file is
        // still being opened there is no log yet, and _openDiagLog() closes it instead.
        m_follow.setLog({});
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("Ctrl-D off")));
    }
    showControls();
}

QCoro::Task<> Prompter::_openDiagLog(int generation) {
    // Resuming after the wait, `this` may be gone; self is tested first, and the generation is
    // read through it.
    QPointer<Prompter> self(this);
    auto opening = DiagLog::startDefault();
    std::unique_ptr<DiagLog> log = co_await opening;
    // Diagnostics switched off (or the prompter closed) while the file was being opened.
    if (!self || self->m_diagGeneration != generation) {
        QCoro::Task<> closing =
            log->close(self ? QStringLiteral("Ctrl-D off") : QStringLiteral("prompter closed"));
        co_await closing;
        co_return;
    }
    // There is no further wait from here on, so the members stay valid, and no timer snapshot can
    // get in ahead of the config line.
    m_diagLog = std::move(log);
    m_follow.setLog([this](const QString& tag, const QString& text) { _log(tag, text); });
    m_diagLog->event(QStringLiteral("config"),
                     prompterDiagnostics::configLine(settings(), m_run->serverThreads()));
    if (const std::optional<QString>& fallback = m_run->fallbackReason())
        m_diagLog->event(QStringLiteral("session"), *fallback);
}

void Prompter::_logSnapshot() {
    QString line =
        prompterDiagnostics::statsLine(prompterDiagnostics::voiceStats(*m_run), engine().position(),
                                       m_follow.scroller().display, readingTime());
    // A lost voice has no stats, just like the simulated reader, so the line would name the wrong
    // one. The text searched for must match the start of voiceStatsLine(), comma included.
    if (m_run->voiceLoss())
        line.replace(QStringLiteral("simulated mode,"), QStringLiteral("voice lost,"));
    _log(QStringLiteral("stats"), line);
}

void Prompter::_log(const QString& tag, const QString& text) {
    // Events that come while the log is closed or still being opened are dropped, so callers need
    // not check for it.
    if (m_diagLog)
        m_diagLog->event(tag, text);
}
