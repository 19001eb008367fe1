#include "prompter_screen.h"

#include "frame_ticker.h"
#include "models/skins.h"
#include "prompter/prompter.h"
#include "prompter_keys.h"
#include "prompter_script_layer.h"
#include "session/app_state.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr double chromeFadeMs = 350;

} // namespace

PrompterScreen::PrompterScreen(AppState& state, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_state(state), m_prompter(&prompter), m_ticker(new FrameTicker(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&prompter, &Prompter::changed, this, qOverload<>(&QWidget::update));
    connect(&prompter, &QObject::destroyed, m_ticker, &FrameTicker::stop);
    connect(&m_state, &AppState::changed, this, qOverload<>(&QWidget::update));
    connect(m_ticker, &FrameTicker::frame, this, &PrompterScreen::_onTick);
    m_chrome.setRateControls(prompter.steadyRateOffered());
    m_fadeClock.start();
    m_ticker->start();
}

PrompterScreen::~PrompterScreen() {
    m_ticker->stop();
}

Prompter& PrompterScreen::prompter() const {
    return *m_prompter;
}

// ---- Frames ----------------------------------------------------------------------------------

void PrompterScreen::_onTick() {
    const double fadeMs = m_fadeClock.restart();
    if (!m_prompter)
        return;
    bool repaint = m_prompter->advanceFrame();
    if (m_prompter->countdownLeft() != m_paintedCountdown ||
        (m_prompter->settings().showTime && _timeLine() != m_paintedTimeLine))
        repaint = true;
    const double opacity = std::clamp(
        m_chromeOpacity + (m_prompter->controlsVisible() ? 1 : -1) * fadeMs / chromeFadeMs, 0.0, 1.0);
    if (opacity != m_chromeOpacity) {
        m_chromeOpacity = opacity;
        repaint = true;
    }
    if (repaint)
        update();
}

QString PrompterScreen::_timeLine() const {
    return ReadingTime::line(m_prompter->readingTime());
}

// ---- Display -------------------------------------------------------------------------------

void PrompterScreen::_paintScript(QPainter& painter, MirrorMode shown) {
    Prompter& prompter = *m_prompter;
    prompter.updateLayout();
    const Skin& skin = skinAt(prompter.settings().skinIndex);
    painter.fillRect(rect(), skin.backgroundColor);
    const DiagnosticsBox diagnostics{prompter.diagnosticsLines(), m_chrome.footer(size()).top()};
    const ScriptLayerFrame frame{prompter.layout(),
                                 skin,
                                 size(),
                                 prompter.fontSize(),
                                 prompter.scrollOffset(),
                                 prompter.guideY(),
                                 shown == MirrorMode::horizontal,
                                 diagnostics,
                                 shown == MirrorMode::vertical};
    paintScriptLayer(painter, frame);
    m_paintedCountdown = prompter.countdownLeft();
    if (m_paintedCountdown)
        paintCountdown(painter, frame, *m_paintedCountdown);
}

PrompterChrome::State PrompterScreen::chromeState() const {
    const Prompter& prompter = *m_prompter;
    const RemoteControl& remote = m_state.remote();
    return {prompter.statusText(),         prompter.live(),  prompter.mirrored(),
            prompter.settings().skinIndex, remote.pageUrl(), remote.qrCode()};
}

void PrompterScreen::setOutputDisplay(bool output) {
    m_outputDisplay = output;
    update();
}

void PrompterScreen::paintEvent(QPaintEvent*) {
    if (!m_prompter)
        return;
    Prompter& prompter = *m_prompter;
    QPainter painter(this);
    const MirrorMode mirror = prompter.mirror();
    _paintScript(painter, mirror);
    const PrompterChrome::State state = chromeState();
    if (!m_outputDisplay) {
        m_chrome.setNotice(prompter.notice());
        m_chrome.paint(painter, size(), state, m_chromeOpacity);
    }
    if (!prompter.settings().showTime)
        return;
    const ReadingTime::Figures time = prompter.readingTime();
    m_paintedTimeLine = ReadingTime::line(time);
    painter.save();
    if (m_outputDisplay) {
        mirrorPainter(painter, size(), mirror);
        m_chrome.paintStatus(painter, size(), state);
    }
    m_chrome.paintTime(painter, size(), m_paintedTimeLine, time.progress);
    painter.restore();
}

void PrompterScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_prompter)
        m_prompter->setViewport(size());
}

// ---- Input ---------------------------------------------------------------------------------

void PrompterScreen::keyPressEvent(QKeyEvent* event) {
    const PrompterAction action = prompterKeyFor(*event);
    if (action == PrompterAction::none || !m_prompter) {
        QWidget::keyPressEvent(event);
        return;
    }
    m_prompter->act(action);
}

void PrompterScreen::mouseMoveEvent(QMouseEvent* event) {
    if (m_prompter)
        m_prompter->showControls();
    QWidget::mouseMoveEvent(event);
}

void PrompterScreen::mousePressEvent(QMouseEvent* event) {
    if (!m_prompter)
        return;
    m_prompter->showControls();
    if (m_outputDisplay)
        return;
    if (const auto hit = m_chrome.hitTest(size(), event->position()))
        m_prompter->act(PrompterChrome::actionOf(*hit));
}

bool PrompterScreen::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !m_outputDisplay) {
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
