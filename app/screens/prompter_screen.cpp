/*
 * Shows one prompting run in a single custom-painted widget and turns input into actions on it.
 * The constructor builds the layout from the script, the word list from the layout and the run
 * from the word list, then connects the run's signals to slots that pass them on and ask for a
 * repaint. The frame ticker drives _onTick, which moves the follow and the chrome's fade and
 * repaints only when something visible changed. Diagnostics add an overlay and a log, which
 * coroutines open and close, so a toggle can overtake an opening still under way.
 */
#include "prompter_screen.h"

#include "audio/voice_tracker.h"
#include "common/async.h"
#include "common/diag_log.h"
#include "engine/align.h"
#include "engine/emphasis.h"
#include "frame_ticker.h"
#include "models/settings.h"
#include "models/skins.h"
#include "prompter_diagnostics.h"
#include "prompter_script_layer.h"
#include "session/app_state.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int chromeHideMs = 2000;
constexpr int diagSnapshotMs = 500;
constexpr double chromeFadeMs = 350;
constexpr int noticeMs = 1500;

// With no current script this is an empty string, and the layout and the run are then built from
// that.
QString scriptText(const AppState& state) {
    const ScriptPtr& script = state.currentScript();
    return script ? script->text : QString();
}

// Entry i is the text of layout word i. The run is built with this list, so a word index means the
// same word in both.
QStringList displayWords(const PrompterLayout& layout) {
    QStringList words;
    words.reserve(layout.wordCount());
    for (qsizetype i = 0; i < layout.wordCount(); ++i)
        words.append(layout.word(i).text);
    return words;
}

// The log is taken by value so that the coroutine's frame owns it until the close has finished;
// the screen that started it may be gone by then.
QCoro::Task<> closeDiagLog(std::unique_ptr<DiagLog> log, QString reason) {
    QCoro::Task<> closing = log->close(reason);
    co_await closing;
}

} // namespace

// The members are initialised in their declaration order in the header, and each one here uses
// those before it: layout, words, run, engine, follow. Moving a declaration would hand a later
// member something not yet built. The follow gets the height as a callback because the widget can
// be resized at any time.
PrompterScreen::PrompterScreen(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_layout(styledParagraphs(scriptText(state))),
      m_words(displayWords(m_layout)),
      m_run(std::make_unique<PrompterRun>(scriptText(state), m_words, _settings(), m_state.mic())),
      m_engine(&m_run->engine()), m_follow(*m_run, m_layout,
                                           {[this] { return double(height()); }, [this] { fontUp(); },
                                            [this] { fontDown(); }, [this] { pokeChrome(); }}),
      m_ticker(new FrameTicker(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and moving the mouse
    // would not bring the chrome back.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_run.get(), &PrompterRun::positionReported, this, &PrompterScreen::_onPosition);
    connect(m_run.get(), &PrompterRun::statusChanged, this, qOverload<>(&QWidget::update));
    connect(m_run.get(), &PrompterRun::autoResumed, this, &PrompterScreen::_onAutoResumed);
    connect(m_run.get(), &PrompterRun::logged, this, &PrompterScreen::_log);

    m_chromeTimer.setSingleShot(true);
    // The chrome hides only while reading goes on. If the run is paused when this single-shot
    // timer fires, the chrome stays up, and it takes another pokeChrome to start the timer again.
    connect(&m_chromeTimer, &QTimer::timeout, this, [this] {
        if (tracker().playing() && !m_engine->paused()) {
            m_chromeVisible = false;
            update();
        }
    });
    // The overlay's figures are not among the things _onTick compares, so this timer asks for the
    // repaint that refreshes them.
    connect(&m_diagTimer, &QTimer::timeout, this, [this] {
        _logSnapshot();
        update();
    });
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        m_chrome.setNotice({});
        update();
    });
    m_chrome.setRateControls(steadyRateOffered());
    connect(&m_state, &AppState::changed, this, qOverload<>(&QWidget::update));
    connect(m_ticker, &FrameTicker::frame, this, &PrompterScreen::_onTick);

    m_fadeClock.start();
    m_ticker->start();
    pokeChrome();
    // After the first frame, so "starting voice…" shows even when the answer comes at once.
    QTimer::singleShot(0, this, [this] { m_run->start(); });
}

// A destructor cannot wait for the log to close, so the log is moved into a detached coroutine.
// m_diagLog is empty from then on, and _log drops anything the run still reports while it ends.
// The run is destroyed here, before the members its slots use.
PrompterScreen::~PrompterScreen() {
    m_ticker->stop();
    if (m_diagLog)
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("prompter closed")));
    m_run.reset();
}

const Settings& PrompterScreen::_settings() const {
    return m_state.settingsStore().settings();
}

// ---- The run -------------------------------------------------------------------------------

void PrompterScreen::_onPosition(std::optional<VoiceCommand> command) {
    m_follow.onPosition(command);
    update();
}

bool PrompterScreen::_liveTracking() const {
    return m_run->liveTracking();
}

// ---- Frames and layout ----------------------------------------------------------------------

void PrompterScreen::_onTick() {
    // The clock restarts even when the method returns early below; otherwise the time before the
    // first layout would count as one long fade step.
    const double fadeMs = m_fadeClock.restart();
    m_run->noteTime();
    if (!m_layout.isLaidOut())
        return;
    bool repaint = m_follow.onFrame(m_fontSize, _settings().glideMsInRange());
    // The countdown and the time line change without any scrolling, so they are compared with what
    // was last painted.
    if (countdownLeft() != m_paintedCountdown || (_settings().showTime && _timeLine() != m_paintedTimeLine))
        repaint = true;
    // The fade goes by elapsed time, not by frames: 35 ms moves the opacity by 35 / 350 = 0.1. The
    // clamp ends it at exactly 0 or 1, so the comparison below finds no change once the fade is
    // over and asks for no more repaints.
    const double opacity =
        std::clamp(m_chromeOpacity + (m_chromeVisible ? 1 : -1) * fadeMs / chromeFadeMs, 0.0, 1.0);
    if (opacity != m_chromeOpacity) {
        m_chromeOpacity = opacity;
        repaint = true;
    }
    if (repaint)
        update();
}

void PrompterScreen::_relayout() {
    // This runs before every paint as well as on a resize or a font change, so a new guide
    // position or font family in the settings shows at the next repaint. A widget with no area yet
    // skips the layout update.
    m_follow.setGuideY(_settings().guideFractionInRange() * height());
    if (width() > 0 && height() > 0)
        m_layout.update(_settings().fontFamily, m_fontSize, width());
}

// ---- Navigation and controls -----------------------------------------------------------------

void PrompterScreen::act(PrompterAction key) {
    switch (key) {
    case PrompterAction::togglePlay:
        togglePlay();
        break;
    case PrompterAction::sentenceForward:
    case PrompterAction::lineDown:
    case PrompterAction::sentenceBack:
    case PrompterAction::lineUp:
    case PrompterAction::pageDown:
    case PrompterAction::pageUp:
    case PrompterAction::top:
        m_follow.navigate(key);
        update();
        break;
    case PrompterAction::fontUp:
        fontUp();
        break;
    case PrompterAction::fontDown:
        fontDown();
        break;
    case PrompterAction::mirror:
        toggleMirror();
        break;
    case PrompterAction::diagnostics:
        _toggleDiag();
        break;
    case PrompterAction::exit:
        m_state.toEditor();
        break;
    case PrompterAction::rateDown:
        slower();
        break;
    case PrompterAction::rateUp:
        faster();
        break;
    case PrompterAction::none:
        break;
    default:
        // Every action not named above is taken to be a skin action. A new kind of action needs
        // its own case, or it will end up here as a skin index.
        m_state.setSkin(skinIndexOf(key));
        break;
    }
}

void PrompterScreen::_onAutoResumed() {
    m_follow.onAutoResumed();
    update();
}

void PrompterScreen::togglePlay() {
    m_follow.togglePlay();
    update();
}

void PrompterScreen::fontUp() {
    _setFontSize(std::min(m_fontSize + fontStep, maxFontSize));
}

void PrompterScreen::fontDown() {
    _setFontSize(std::max(m_fontSize - fontStep, minFontSize));
}

// The layout is rebuilt before the follow hears of it, since the follow works from the positions
// in that layout. Callers have already limited the size to minFontSize and maxFontSize.
void PrompterScreen::_setFontSize(double size) {
    m_fontSize = size;
    _relayout();
    m_follow.layoutChanged();
    update();
    pokeChrome();
}

void PrompterScreen::slower() {
    _changeSteadyRate(-Settings::steadyWpmStep);
}

void PrompterScreen::faster() {
    _changeSteadyRate(Settings::steadyWpmStep);
}

bool PrompterScreen::steadyRateOffered() const {
    return _settings().withoutVoice == Settings::WithoutVoice::steadyScroll;
}

// Only while the steady scroll is the reader without a voice; its keys do nothing otherwise.
void PrompterScreen::_changeSteadyRate(int delta) {
    if (!steadyRateOffered())
        return;
    Settings& settings = m_state.settingsStore().settings();
    // The step is added to the stored rate after it is brought into range, and the sum is clamped
    // again. A stored value outside the limits therefore reacts to the first press instead of
    // needing several to get back.
    settings.steadyWpm =
        std::clamp(settings.steadyWpmInRange() + delta, Settings::minSteadyWpm, Settings::maxSteadyWpm);
    // The save runs on its own. The run gets the new rate directly below and does not wait for it.
    startDetached(m_state.settingsStore().save());
    m_run->setSteadyWordsPerMinute(settings.steadyWpm);
    m_chrome.setNotice(QStringLiteral("steady scroll ") + QString::number(settings.steadyWpm) +
                       QStringLiteral(" wpm"));
    // Starting the timer again restarts it, so the notice of several quick steps goes 1500 ms
    // after the last one.
    m_noticeTimer.start(noticeMs);
    pokeChrome();
}

void PrompterScreen::toggleMirror() {
    m_mirrored = !m_mirrored;
    update();
}

void PrompterScreen::setMirror(MirrorMode mode) {
    // With none, the axis is kept, so toggleMirror later brings back the last mirror used and not
    // always the horizontal one.
    m_mirrored = mode != MirrorMode::none;
    if (m_mirrored)
        m_mirrorAxis = mode;
    update();
}

void PrompterScreen::pokeChrome() {
    m_chromeVisible = true;
    update();
    // Each call restarts the wait, so the chrome hides 2000 ms after the last poke, not the first.
    m_chromeTimer.start(chromeHideMs);
}

// ---- Display -------------------------------------------------------------------------------

QString PrompterScreen::statusText() const {
    // The order matters: starting comes before everything else, and the engine's pause is checked
    // before the tracker, which may still be playing while the engine is paused.
    if (startingVoice())
        return QStringLiteral("starting voice…");
    if (m_engine->paused()) {
        return _settings().voiceCommands ? QStringLiteral("paused — say \"teleprompter resume\"")
                                         : QStringLiteral("paused");
    }
    if (tracker().playing())
        return tracker().modeLabel();
    return QStringLiteral("paused");
}

ReadingTime::Figures PrompterScreen::readingTime() const {
    return m_run->readingFigures(statusText());
}

QString PrompterScreen::_timeLine() const {
    return ReadingTime::line(readingTime());
}

bool PrompterScreen::live() const {
    return tracker().playing() && !m_engine->paused();
}

void PrompterScreen::_paintScript(QPainter& painter, MirrorMode shown) {
    // Painting starts from a fresh layout, so the guide and the word positions fit the current
    // settings and size.
    _relayout();
    const Skin& skin = skinAt(_settings().skinIndex);
    // The widget is marked as painting all its pixels, so Qt does not clear it first. This fill
    // has to cover the whole rectangle, or old content would show through.
    painter.fillRect(rect(), skin.backgroundColor);
    DiagnosticsBox diagnostics{{}, m_chrome.footer(size()).top()};
    if (m_diagVisible)
        diagnostics.lines =
            prompterDiagnostics::overlayLines(prompterDiagnostics::voiceStats(*m_run), m_engine->position(),
                                              m_words.size(), m_follow.scroller().display, readingTime());
    const ScriptLayerFrame frame{m_layout,
                                 skin,
                                 size(),
                                 m_fontSize,
                                 m_follow.scrollOffset(),
                                 m_follow.guideY(),
                                 shown == MirrorMode::horizontal,
                                 diagnostics,
                                 shown == MirrorMode::vertical};
    paintScriptLayer(painter, frame);
    // Remembered for _onTick, which repaints when the countdown differs from this. The countdown
    // goes over the finished layer, so its plate hides the words below it.
    m_paintedCountdown = countdownLeft();
    if (m_paintedCountdown)
        paintCountdown(painter, frame, *m_paintedCountdown);
}

void PrompterScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The chrome is painted after the script and outside its mirror, so the controls stay readable
    // when the script is mirrored.
    _paintScript(painter, mirror());
    const RemoteControl& remote = m_state.remote();
    m_chrome.paint(
        painter, size(),
        {statusText(), live(), m_mirrored, _settings().skinIndex, remote.pageUrl(), remote.qrCode()},
        m_chromeOpacity);
    if (_settings().showTime) {
        const ReadingTime::Figures time = readingTime();
        m_paintedTimeLine = ReadingTime::line(time);
        m_chrome.paintTime(painter, size(), m_paintedTimeLine, time.progress);
    }
}

void PrompterScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _relayout();
    // A new size moves the guide and can break the lines elsewhere, so the follow takes aim again
    // after the relayout.
    m_follow.aim();
}

void PrompterScreen::keyPressEvent(QKeyEvent* event) {
    const PrompterAction key = prompterKeyFor(*event);
    if (key == PrompterAction::none) {
        // The base class ignores the event, which lets an unmapped key travel on to the parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    act(key);
}

void PrompterScreen::mouseMoveEvent(QMouseEvent* event) {
    pokeChrome();
    QWidget::mouseMoveEvent(event);
}

void PrompterScreen::mousePressEvent(QMouseEvent* event) {
    pokeChrome();
    const auto hit = m_chrome.hitTest(size(), event->position());
    // A click beside the controls does no more than bring the chrome back.
    if (!hit)
        return;
    switch (hit->control) {
    case PrompterChrome::Control::close:
        m_state.toEditor();
        break;
    case PrompterChrome::Control::playPause:
        togglePlay();
        break;
    case PrompterChrome::Control::swatch:
        m_state.setSkin(hit->skin);
        break;
    case PrompterChrome::Control::fontDown:
        fontDown();
        break;
    case PrompterChrome::Control::fontUp:
        fontUp();
        break;
    case PrompterChrome::Control::mirror:
        toggleMirror();
        break;
    case PrompterChrome::Control::rateDown:
        slower();
        break;
    case PrompterChrome::Control::rateUp:
        faster();
        break;
    }
}

bool PrompterScreen::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = m_chrome.hitTest(size(), help->pos());
        // Only the skin swatches have a tooltip, the skin's name. Elsewhere an open one is hidden.
        // The event counts as handled in both cases.
        if (hit && hit->control == PrompterChrome::Control::swatch)
            QToolTip::showText(help->globalPos(), skinAt(hit->skin).name, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- Diagnostics ---------------------------------------------------------------------------

void PrompterScreen::_toggleDiag() {
    m_diagVisible = !m_diagVisible;
    update();
    m_diagTimer.stop();
    // Each toggle makes earlier openings stale. With on, off, on, the generation goes 1, 2, 3: the
    // first opening comes back holding 1 and closes its own log, and the one holding 3 is kept.
    ++m_diagGeneration;
    if (m_diagVisible) {
        m_diagTimer.start(diagSnapshotMs);
        startDetached(_openDiagLog(m_diagGeneration));
    } else if (m_diagLog) {
        // The follow's callback is removed before the log is given away. If the log is still being
        // opened, m_diagLog is null and this branch is skipped; _openDiagLog then closes the log
        // itself.
        m_follow.setLog({});
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("Ctrl-D off")));
    }
    pokeChrome();
}

QCoro::Task<> PrompterScreen::_openDiagLog(int generation) {
    // The screen can be destroyed while this coroutine is suspended, so after the wait nothing may
    // touch a member until this pointer has been checked. Once the check has passed there is no
    // further wait, and members can be used directly.
    QPointer<PrompterScreen> self(this);
    auto opening = DiagLog::startDefault();
    std::unique_ptr<DiagLog> log = co_await opening;
    // Diagnostics switched off (or the prompter closed) while the file was being opened.
    if (!self || self->m_diagGeneration != generation) {
        QCoro::Task<> closing =
            log->close(self ? QStringLiteral("Ctrl-D off") : QStringLiteral("prompter closed"));
        co_await closing;
        co_return;
    }
    // The log is stored before the follow gets its callback, since _log drops whatever comes while
    // m_diagLog is empty.
    m_diagLog = std::move(log);
    m_follow.setLog([this](const QString& tag, const QString& text) { _log(tag, text); });
    m_diagLog->event(QStringLiteral("config"),
                     prompterDiagnostics::configLine(_settings(), m_run->serverThreads()));
    if (const std::optional<QString>& fallback = m_run->fallbackReason())
        m_diagLog->event(QStringLiteral("session"), *fallback);
}

void PrompterScreen::_logSnapshot() {
    _log(QStringLiteral("stats"),
         prompterDiagnostics::statsLine(prompterDiagnostics::voiceStats(*m_run), m_engine->position(),
                                        m_follow.scroller().display, readingTime()));
}

void PrompterScreen::_log(const QString& tag, const QString& text) {
    // The run's logged signal stays connected with diagnostics off, so lines arriving without an
    // open log are simply dropped.
    if (m_diagLog)
        m_diagLog->event(tag, text);
}
