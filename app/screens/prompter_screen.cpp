#include "prompter_screen.h"

#include "audio/diag_log.h"
#include "audio/voice_tracker.h"
#include "audio/whisper_tracker.h"
#include "audio/whisper_transcriber.h"
#include "common/async.h"
#include "engine/align.h"
#include "engine/emphasis.h"
#include "frame_ticker.h"
#include "models/skins.h"
#include "prompter_navigation.h"
#include "prompter_script_layer.h"
#include "prompter_scroll.h"
#include "session/app_state.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int chromeHideMs = 2000;
constexpr int diagSnapshotMs = 500;
constexpr double chromeFadeMs = 350;
constexpr double scrollLogThreshold = 30;

QString scriptText(const AppState& state) {
    const ScriptPtr& script = state.currentScript();
    return script ? script->text : QString();
}

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

QCoro::Task<> closeDiagLog(std::unique_ptr<DiagLog> log, QString reason) {
    QCoro::Task<> closing = log->close(reason);
    co_await closing;
}

} // namespace

PrompterScreen::PrompterScreen(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_layout(styledParagraphs(scriptText(state))),
      m_ticker(new FrameTicker(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_words.reserve(m_layout.wordCount());
    for (qsizetype i = 0; i < m_layout.wordCount(); ++i)
        m_words.append(m_layout.word(i).text);
    m_run = std::make_unique<PrompterRun>(scriptText(state), m_words, _settings(), m_state.mic());
    m_engine = &m_run->engine();
    connect(m_run.get(), &PrompterRun::positionReported, this, &PrompterScreen::_onPosition);
    connect(m_run.get(), &PrompterRun::statusChanged, this, qOverload<>(&QWidget::update));
    connect(m_run.get(), &PrompterRun::autoResumed, this, &PrompterScreen::_onAutoResumed);
    connect(m_run.get(), &PrompterRun::logged, this, &PrompterScreen::_log);

    m_chromeTimer.setSingleShot(true);
    connect(&m_chromeTimer, &QTimer::timeout, this, [this] {
        if (tracker().playing() && !m_engine->paused) {
            m_chromeVisible = false;
            update();
        }
    });
    connect(&m_diagTimer, &QTimer::timeout, this, [this] {
        _logSnapshot();
        update();
    });
    connect(&m_state, &AppState::changed, this, qOverload<>(&QWidget::update));
    connect(m_ticker, &FrameTicker::frame, this, &PrompterScreen::_onTick);

    m_fadeClock.start();
    m_ticker->start();
    pokeChrome();
    // After the first frame, so "starting voice…" shows even when the answer comes at once.
    QTimer::singleShot(0, this, [this] { m_run->start(); });
}

PrompterScreen::~PrompterScreen() {
    m_ticker->stop();
    if (m_diagLog)
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("prompter closed")));
    m_run.reset();
}

const Settings& PrompterScreen::_settings() const {
    return m_state.settingsStore().settings();
}

WhisperTracker* PrompterScreen::_liveTracker() const {
    return m_run->liveTracker();
}

// ---- The run -------------------------------------------------------------------------------

void PrompterScreen::_onPosition() {
    _updateRecoveryWindow();
    if (m_engine->commandSeq != m_seenCommandSeq) {
        m_seenCommandSeq = m_engine->commandSeq;
        m_run->cancelAutoResume();
        m_scroller.reset();
        m_maxTarget = 0;
        const QString command = m_engine->lastCommand.value_or(QString());
        _applyVoiceCommand(command);
        _log(QStringLiteral("pos"), QStringLiteral("command ") + command + QStringLiteral(" → engine=") +
                                        QString::number(m_engine->position));
    }
    m_scroller.confirm(m_engine->position);
    _log(QStringLiteral("pos"), QStringLiteral("engine=") + QString::number(m_engine->position) +
                                    QStringLiteral(" display=") + oneDecimal(m_scroller.display));
    _computeTarget();
    update();
}

void PrompterScreen::_applyVoiceCommand(QStringView command) {
    if (command == VoiceCommand::FONT_LARGER) {
        fontUp();
    } else if (command == VoiceCommand::FONT_SMALLER) {
        fontDown();
    } else if (command == VoiceCommand::FORWARD_LINE || command == VoiceCommand::BACK_LINE ||
               command == VoiceCommand::PAGE_DOWN || command == VoiceCommand::PAGE_UP) {
        _jumpByLines(command);
    } else if (command == VoiceCommand::PAUSE) {
        if (_hasScrollPosition())
            m_targetOffset = m_scrollOffset;
        pokeChrome();
    } else if (command == VoiceCommand::RESUME) {
        pokeChrome();
    }
}

bool PrompterScreen::_liveTracking() const {
    return m_run->liveTracking();
}

// ---- Following the reader --------------------------------------------------------------------

qsizetype PrompterScreen::_displayInt() const {
    const double token = _liveTracking() ? std::floor(m_scroller.display) : double(m_engine->position);
    return std::clamp<qsizetype>(qsizetype(token), 0, m_words.size());
}

double PrompterScreen::maxScrollExtent() const {
    return m_guideY + m_layout.height();
}

void PrompterScreen::_computeTarget() {
    const std::optional<double> target = scrollTarget(m_layout, _displayInt(), maxScrollExtent());
    if (!target)
        return;
    m_targetOffset = *target;
    if (_liveTracking()) {
        if (m_targetOffset >= m_maxTarget)
            m_maxTarget = m_targetOffset;
        else
            m_targetOffset = m_maxTarget;
    }
    if (m_diagLog && std::abs(m_targetOffset - m_lastLoggedTarget) > scrollLogThreshold) {
        _log(QStringLiteral("scroll"), QStringLiteral("target=") + QString::number(m_targetOffset, 'f', 0) +
                                           QStringLiteral(" display=") + oneDecimal(m_scroller.display));
        m_lastLoggedTarget = m_targetOffset;
    }
}

std::optional<QList<PrompterLayout::Line>> PrompterScreen::_lineLayout() const {
    if (!_hasScrollPosition())
        return std::nullopt;
    QList<PrompterLayout::Line> lines = m_layout.lines();
    for (PrompterLayout::Line& line : lines)
        line.top += m_guideY;
    return lines;
}

void PrompterScreen::_updateRecoveryWindow() {
    const auto lines = _lineLayout();
    if (!lines || lines->isEmpty())
        return;
    const auto [first, last] = recoveryWindow(*lines, m_scrollOffset, height(), m_words.size());
    m_run->setRecoveryWindow(first, last);
}

void PrompterScreen::_onTick() {
    const double fadeMs = m_fadeClock.restart();
    if (!_hasScrollPosition())
        return;
    if (WhisperTracker* live = _liveTracker(); live && _liveTracking()) {
        const bool hold = live->gateBlocked || m_engine->lost;
        m_scroller.tick(hold, live->gateBlocked ? 0 : live->backlogSeconds());
        _computeTarget();
    }
    bool repaint = false;
    const double next =
        glideOffset(m_scrollOffset, m_targetOffset, height(), m_fontSize, _settings().glideMsInRange());
    if (next != m_scrollOffset) {
        m_scrollOffset = next;
        repaint = true;
    }
    const double opacity =
        std::clamp(m_chromeOpacity + (m_chromeVisible ? 1 : -1) * fadeMs / chromeFadeMs, 0.0, 1.0);
    if (opacity != m_chromeOpacity) {
        m_chromeOpacity = opacity;
        repaint = true;
    }
    if (repaint)
        update();
}

void PrompterScreen::_syncDisplayToEngine() {
    m_scroller.reset();
    m_scroller.confirm(m_engine->position);
    m_maxTarget = 0;
    _computeTarget();
}

void PrompterScreen::_relayout() {
    m_guideY = _settings().guideFractionInRange() * height();
    if (width() > 0 && height() > 0)
        m_layout.update(_settings().fontFamily, m_fontSize, width());
}

// ---- Navigation and controls -----------------------------------------------------------------

void PrompterScreen::_onKey(PrompterKey key) {
    switch (key) {
    case PrompterKey::togglePlay:
        togglePlay();
        break;
    case PrompterKey::sentenceForward:
    case PrompterKey::lineDown:
    case PrompterKey::sentenceBack:
    case PrompterKey::lineUp:
        _onArrow(key);
        break;
    case PrompterKey::pageDown:
        _onPageKey(QString(VoiceCommand::PAGE_DOWN));
        break;
    case PrompterKey::pageUp:
        _onPageKey(QString(VoiceCommand::PAGE_UP));
        break;
    case PrompterKey::fontUp:
        fontUp();
        break;
    case PrompterKey::fontDown:
        fontDown();
        break;
    case PrompterKey::mirror:
        toggleMirror();
        break;
    case PrompterKey::diagnostics:
        _toggleDiag();
        break;
    case PrompterKey::exit:
        m_state.toEditor();
        break;
    case PrompterKey::none:
        break;
    default:
        m_state.setSkin(skinIndexOf(key));
        break;
    }
}

void PrompterScreen::_onArrow(PrompterKey key) {
    _autoPauseForManualNav();
    if (key == PrompterKey::lineUp)
        _stepLine(-1);
    else if (key == PrompterKey::lineDown)
        _stepLine(1);
    else if (key == PrompterKey::sentenceBack)
        _jumpTo(m_engine->sentenceBack());
    else
        _jumpTo(m_engine->sentenceForward());
    _armAutoResume();
}

void PrompterScreen::_onPageKey(QStringView command) {
    _autoPauseForManualNav();
    _jumpByLines(command);
    _armAutoResume();
}

void PrompterScreen::_stepLine(qsizetype delta) {
    const auto lines = _lineLayout();
    if (!lines || lines->isEmpty())
        return;
    _jumpTo(stepLinePosition(*lines, m_engine->position, m_words.size(), delta));
}

void PrompterScreen::_jumpByLines(QStringView command) {
    const auto lines = _lineLayout();
    if (!lines || lines->isEmpty())
        return;
    _jumpTo(
        jumpByLinesPosition(*lines, m_engine->position, m_words.size(), command, m_scrollOffset, height()));
}

void PrompterScreen::_jumpTo(qint64 position) {
    m_run->jumpTo(position);
    _syncDisplayToEngine();
    update();
    pokeChrome();
}

void PrompterScreen::_autoPauseForManualNav() {
    if (!m_run->pauseForNavigation())
        return;
    _syncDisplayToEngine();
    update();
}

void PrompterScreen::_armAutoResume() {
    m_run->armAutoResume();
}

void PrompterScreen::_onAutoResumed() {
    _syncDisplayToEngine();
    _log(QStringLiteral("nav"),
         QStringLiteral("auto-resume at engine=") + QString::number(m_engine->position));
    update();
    pokeChrome();
}

void PrompterScreen::togglePlay() {
    m_run->togglePlay();
    if (m_engine->paused) {
        if (_hasScrollPosition())
            m_targetOffset = m_scrollOffset;
    } else if (_liveTracker()) {
        _syncDisplayToEngine();
    }
    update();
    pokeChrome();
}

void PrompterScreen::fontUp() {
    _setFontSize(std::min(m_fontSize + fontStep, maxFontSize));
}

void PrompterScreen::fontDown() {
    _setFontSize(std::max(m_fontSize - fontStep, minFontSize));
}

void PrompterScreen::_setFontSize(double size) {
    m_fontSize = size;
    m_maxTarget = 0;
    _relayout();
    _computeTarget();
    update();
    pokeChrome();
}

void PrompterScreen::toggleMirror() {
    m_mirrored = !m_mirrored;
    update();
}

void PrompterScreen::pokeChrome() {
    m_chromeVisible = true;
    update();
    m_chromeTimer.start(chromeHideMs);
}

// ---- Display -------------------------------------------------------------------------------

QString PrompterScreen::statusText() const {
    if (startingVoice())
        return QStringLiteral("starting voice…");
    if (m_engine->paused) {
        return _settings().voiceCommands ? QStringLiteral("paused — say \"teleprompter resume\"")
                                         : QStringLiteral("paused");
    }
    if (tracker().playing())
        return tracker().modeLabel();
    return QStringLiteral("paused");
}

void PrompterScreen::paintEvent(QPaintEvent*) {
    _relayout();
    const Skin& skin = skinAt(_settings().skinIndex);
    QPainter painter(this);
    painter.fillRect(rect(), skin.backgroundColor);
    DiagnosticsBox diagnostics{{}, m_chrome.footer(size()).top()};
    if (m_diagVisible)
        diagnostics.lines = prompterDiagnostics::overlayLines(_voiceStats(), m_engine->position,
                                                              m_words.size(), m_scroller.display);
    paintScriptLayer(painter,
                     {m_layout, skin, size(), m_fontSize, m_scrollOffset, m_guideY, m_mirrored, diagnostics});
    const bool live = tracker().playing() && !m_engine->paused;
    m_chrome.paint(painter, size(), {statusText(), live, m_mirrored, _settings().skinIndex}, m_chromeOpacity);
}

void PrompterScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _relayout();
    _computeTarget();
}

void PrompterScreen::keyPressEvent(QKeyEvent* event) {
    const PrompterKey key = prompterKeyFor(*event);
    if (key == PrompterKey::none) {
        QWidget::keyPressEvent(event);
        return;
    }
    _onKey(key);
}

void PrompterScreen::mouseMoveEvent(QMouseEvent* event) {
    pokeChrome();
    QWidget::mouseMoveEvent(event);
}

void PrompterScreen::mousePressEvent(QMouseEvent* event) {
    pokeChrome();
    const auto hit = m_chrome.hitTest(size(), event->position());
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
    }
}

bool PrompterScreen::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = m_chrome.hitTest(size(), help->pos());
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
    ++m_diagGeneration;
    if (m_diagVisible) {
        m_diagTimer.start(diagSnapshotMs);
        startDetached(_openDiagLog(m_diagGeneration));
    } else if (m_diagLog) {
        startDetached(closeDiagLog(std::move(m_diagLog), QStringLiteral("Ctrl-D off")));
    }
    pokeChrome();
}

QCoro::Task<> PrompterScreen::_openDiagLog(int generation) {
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
    m_diagLog = std::move(log);
    m_diagLog->event(QStringLiteral("config"),
                     prompterDiagnostics::configLine(_settings(), _serverThreads()));
    if (const std::optional<QString>& fallback = m_run->fallbackReason())
        m_diagLog->event(QStringLiteral("session"), *fallback);
}

void PrompterScreen::_logSnapshot() {
    _log(QStringLiteral("stats"),
         prompterDiagnostics::statsLine(_voiceStats(), m_engine->position, m_scroller.display));
}

void PrompterScreen::_log(const QString& tag, const QString& text) {
    if (m_diagLog)
        m_diagLog->event(tag, text);
}

std::optional<VoiceStats> PrompterScreen::_voiceStats() const {
    WhisperTracker* live = _liveTracker();
    if (!live)
        return std::nullopt;
    return VoiceStats{live->lastRms,          live->peakRms,          live->gateThreshold, live->gateBlocked,
                      live->wordsFed,         live->wordsPerMinute(), live->cycleMs,       live->windowMs,
                      live->backlogSeconds(), live->modeLabel()};
}

std::optional<int> PrompterScreen::_serverThreads() const {
    const WhisperTracker* live = _liveTracker();
    const auto* server = live ? dynamic_cast<const WhisperTranscriber*>(live->server.get()) : nullptr;
    return server ? std::optional<int>(server->server().threads()) : std::nullopt;
}
