/*
 * Turns engine positions, voice commands and navigation keys into a scroll target, and moves the
 * view toward it one frame at a time. Position reports and jumps feed the engine's position to
 * m_scroller, onFrame() carries its prediction on between them, and aim() converts the result into
 * m_targetOffset. Only onFrame() changes m_scrollOffset, so the other methods steer the view
 * through the target alone. While a live voice is tracked, m_maxTarget keeps the target from
 * falling, so a step that may lead back up must zero it before calling aim().
 */
#include "prompter/prompter_follow.h"

#include "audio/steady_scroll.h"
#include "engine/align.h"
#include "prompter/prompter_navigation.h"
#include "prompter/prompter_run.h"
#include "prompter/prompter_scroll.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double scrollLogThreshold = 30;

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

// Run and layout are held by reference and must outlive this object. The layout is const here, yet
// questions put to it can still lay out more text.
PrompterFollow::PrompterFollow(PrompterRun& run, const PrompterLayout& layout, Display display)
    : m_run(run), m_layout(layout), m_display(std::move(display)) {}

const Engine& PrompterFollow::_engine() const {
    return m_run.engine();
}

void PrompterFollow::_log(const QString& tag, const QString& text) const {
    if (m_log)
        m_log(tag, text);
}

// ---- Position reports and voice commands -----------------------------------------------------

void PrompterFollow::onPosition(std::optional<VoiceCommand> command) {
    const Engine& engine = _engine();
    _updateRecoveryWindow();
    if (command) {
        m_run.cancelAutoResume();
        // The old prediction and the target's floor go before the command runs, because a font
        // step or a jump back must be able to aim higher up.
        m_scroller.reset();
        m_maxTarget = 0;
        _applyVoiceCommand(*command);
        _log(QStringLiteral("pos"), QStringLiteral("command ") + voiceCommandName(*command) +
                                        QStringLiteral(" → engine=") + QString::number(engine.position()));
    }
    // The position is read again here, since a line or page command has gone through _jumpTo() by
    // now.
    m_scroller.confirm(engine.position());
    _log(QStringLiteral("pos"), QStringLiteral("engine=") + QString::number(engine.position()) +
                                    QStringLiteral(" display=") + oneDecimal(m_scroller.display));
    aim();
}

void PrompterFollow::_applyVoiceCommand(VoiceCommand command) {
    if (command == VoiceCommand::FONT_LARGER) {
        m_display.fontUp();
    } else if (command == VoiceCommand::FONT_SMALLER) {
        m_display.fontDown();
    } else if (command == VoiceCommand::FORWARD_LINE || command == VoiceCommand::BACK_LINE ||
               command == VoiceCommand::PAGE_DOWN || command == VoiceCommand::PAGE_UP) {
        _jumpByLines(command);
    } else if (command == VoiceCommand::PAUSE) {
        if (_laidOut())
            m_targetOffset = m_scrollOffset;
        m_display.pokeChrome();
    } else if (command == VoiceCommand::RESUME) {
        m_display.pokeChrome();
    }
}

// Derived from m_scrollOffset, where the view is now, and not from the target it may still be
// gliding to. Before the first layout the run is told nothing.
void PrompterFollow::_updateRecoveryWindow() {
    const auto lines = lineLayout();
    if (!lines || lines->isEmpty())
        return;
    const auto [first, last] =
        recoveryWindow(*lines, m_scrollOffset, m_display.height(), m_layout.tokenCount());
    m_run.setRecoveryWindow(first, last);
}

// ---- Aiming ----------------------------------------------------------------------------------

qsizetype PrompterFollow::_displayInt() const {
    // The engine's position lies within the tokens already; the prediction may run past them.
    if (!m_run.liveTracking())
        return qsizetype(_engine().position());
    // Rounds down, so a prediction of 12.7 aims for position 12.
    return std::clamp<qsizetype>(qsizetype(std::floor(m_scroller.display)), 0, m_layout.tokenCount());
}

// Grows while the script is being laid out, since the layout's height covers only the lines placed
// so far.
double PrompterFollow::maxScrollExtent() const {
    return m_guideY + m_layout.height();
}

// Copies the layout's lines, moved down by m_guideY into the coordinates of m_scrollOffset.
// firstWord receives the line's token position so that it can be compared with engine positions;
// it must not be used to look up words in the layout.
std::optional<QList<PrompterLayout::Line>> PrompterFollow::lineLayout() const {
    if (!_laidOut())
        return std::nullopt;
    // What navigation and the recovery window look at: the view and the line below it, the
    // line being read and the one after it.
    m_layout.layOutThroughHeight(m_scrollOffset - m_guideY + m_display.height());
    // Called for its side effect of laying out through that token's line and the next. At the end
    // of the script the position equals the token count, hence the clamp to the last token;
    // without tokens the clamp's bounds would cross.
    if (m_layout.tokenCount() > 0)
        m_layout.lineOfToken(std::clamp<qsizetype>(_engine().position(), 0, m_layout.tokenCount() - 1));
    QList<PrompterLayout::Line> lines;
    lines.reserve(m_layout.lines().size());
    for (const PrompterLayout::Line& line : m_layout.lines())
        lines.append({line.firstToken, line.top + m_guideY, line.firstToken});
    return lines;
}

// A steady position takes precedence over the predicted one. When neither yields a target, the old
// one stays.
void PrompterFollow::aim() {
    const std::optional<double> steady = m_run.steadyPosition();
    const std::optional<double> target = steady ? steadyScrollTarget(m_layout, *steady, maxScrollExtent())
                                                : scrollTarget(m_layout, _displayInt(), maxScrollExtent());
    if (!target)
        return;
    m_targetOffset = *target;
    if (m_run.liveTracking()) {
        // With m_maxTarget at 800, a new target of 760 is raised back to 800, while 850 is taken
        // and becomes the new floor.
        if (m_targetOffset >= m_maxTarget)
            m_maxTarget = m_targetOffset;
        else
            m_targetOffset = m_maxTarget;
    }
    // Compared with the last target logged, not the previous one, so slow drift still shows: after
    // 100, a target of 125 is skipped and 131 is logged.
    if (m_log && std::abs(m_targetOffset - m_lastLoggedTarget) > scrollLogThreshold) {
        _log(QStringLiteral("scroll"), QStringLiteral("target=") + QString::number(m_targetOffset, 'f', 0) +
                                           QStringLiteral(" display=") + oneDecimal(m_scroller.display));
        m_lastLoggedTarget = m_targetOffset;
    }
}

void PrompterFollow::layoutChanged() {
    m_maxTarget = 0;
    aim();
}

bool PrompterFollow::onFrame(double fontSize, double glideMs) {
    // A hint moves the prediction before aiming, while a playing steady scroll supplies its own
    // position to aim(). With neither, the target stands and the view just finishes its glide.
    if (const std::optional<PrompterRun::FollowHint> hint = m_run.followHint()) {
        m_scroller.tick(hint->hold, hint->backlogSeconds);
        aim();
    } else if (const SteadyScroll* steady = m_run.steadyScroll(); steady && steady->playing()) {
        aim();
    }
    const double next = glideOffset(m_scrollOffset, m_targetOffset, m_display.height(), fontSize, glideMs);
    if (next == m_scrollOffset)
        return false;
    m_scrollOffset = next;
    return true;
}

// Starts the prediction again from the engine's position. m_maxTarget has to be zeroed before
// aim(), or a jump back would be held at the old place further down.
void PrompterFollow::_syncToEngine() {
    m_scroller.reset();
    m_scroller.confirm(_engine().position());
    m_maxTarget = 0;
    aim();
}

// ---- Navigation and play ---------------------------------------------------------------------

void PrompterFollow::navigate(PrompterAction key) {
    if (m_run.pauseForNavigation())
        _syncToEngine();
    switch (key) {
    case PrompterAction::lineUp:
        _stepLine(-1);
        break;
    case PrompterAction::lineDown:
        _stepLine(1);
        break;
    case PrompterAction::sentenceBack:
        _jumpTo(_engine().sentenceBack());
        break;
    case PrompterAction::sentenceForward:
        _jumpTo(_engine().sentenceForward());
        break;
    case PrompterAction::pageDown:
        _jumpByLines(VoiceCommand::PAGE_DOWN);
        break;
    case PrompterAction::pageUp:
        _jumpByLines(VoiceCommand::PAGE_UP);
        break;
    case PrompterAction::top:
        _jumpTo(0);
        break;
    default:
        break;
    }
    // Comes after the jump, and also for keys that fall to the default case.
    m_run.armAutoResume();
}

void PrompterFollow::_stepLine(qsizetype delta) {
    const auto lines = lineLayout();
    if (!lines || lines->isEmpty())
        return;
    _jumpTo(stepLinePosition(*lines, _engine().position(), m_layout.tokenCount(), delta));
}

void PrompterFollow::_jumpByLines(VoiceCommand command) {
    const auto lines = lineLayout();
    if (!lines || lines->isEmpty())
        return;
    _jumpTo(jumpByLinesPosition(*lines, _engine().position(), m_layout.tokenCount(), command, m_scrollOffset,
                                m_display.height()));
}

void PrompterFollow::_jumpTo(qint64 position) {
    m_run.jumpTo(position);
    _syncToEngine();
    m_display.pokeChrome();
}

void PrompterFollow::onAutoResumed() {
    _syncToEngine();
    _log(QStringLiteral("nav"),
         QStringLiteral("auto-resume at engine=") + QString::number(_engine().position()));
    m_display.pokeChrome();
}

void PrompterFollow::togglePlay() {
    m_run.togglePlay();
    // Asks for the state after the toggle. On pause the target is pulled to where the view stands,
    // which leaves the glide no distance to cover.
    if (_engine().paused()) {
        if (_laidOut())
            m_targetOffset = m_scrollOffset;
    } else if (m_run.liveTracker()) {
        _syncToEngine();
    }
    m_display.pokeChrome();
}
