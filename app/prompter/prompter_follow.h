#pragma once

#include "engine/predictive_scroll.h"
#include "engine/voice_commands.h"
#include "prompter/prompter_action.h"
#include "prompter/prompter_layout.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class Engine;
class PrompterRun;

// How the prompter's view follows the reader: it takes the run's position reports and the
// voice commands they bring, keeps the predicted display position and the scroll target,
// glides the view toward it frame by frame, tells the run which words are on screen (its
// recovery window) and pauses alignment around manual navigation. It decides; the screen
// paints the layout at its offset and hands it keys and frames.
class PrompterFollow {
public:
    // What the follow asks of the display that shows it.
    struct Display {
        // The visible height in pixels.
        std::function<double()> height;
        // A voice command's font step.
        std::function<void()> fontUp;
        std::function<void()> fontDown;
        // The user acted: show the controls for a while (and repaint).
        std::function<void()> pokeChrome;
    };
    using Log = std::function<void(const QString& tag, const QString& text)>;

    PrompterFollow(PrompterRun& run, const PrompterLayout& layout, Display display);

    // The run's position report: applies the voice command it brings, confirms the engine's
    // position on the scroller and aims the view.
    void onPosition(std::optional<VoiceCommand> command);
    // A navigation key (line, sentence, page or back to the top): moves the engine there and, while a live
    // voice is tracked, pauses alignment until a second after the last such key.
    void navigate(PrompterAction key);
    // Alignment resumed after navigation: the view starts again from the engine's position.
    void onAutoResumed();
    // Space and the play button.
    void togglePlay();
    // One frame: the predicted position moves on while a live voice is tracked, the steady
    // scroll's position moves on while it reads, and the view glides toward its target; true
    // when the view moved.
    bool onFrame(double fontSize, double glideMs);

    // The lines moved (a font step): the view may aim above where it was.
    void layoutChanged();
    // Aims the view at the line being read.
    void aim();
    void setGuideY(double guideY) { m_guideY = guideY; }
    // Where the diagnostics log goes while it is open; none while it is closed.
    void setLog(Log log) { m_log = std::move(log); }

    const PredictiveScroller& scroller() const { return m_scroller; }
    double targetOffset() const { return m_targetOffset; }
    double scrollOffset() const { return m_scrollOffset; }
    double guideY() const { return m_guideY; }
    // The scroll offset's limit: the guide inset above the text and the text.
    double maxScrollExtent() const;
    // The laid-out lines in content coordinates, each starting at the position of its first
    // word (firstWord and firstToken alike); none before the first layout.
    std::optional<QList<PrompterLayout::Line>> lineLayout() const;

private:
    const Engine& _engine() const;
    bool _laidOut() const { return m_layout.isLaidOut(); }
    void _applyVoiceCommand(VoiceCommand command);
    void _updateRecoveryWindow();
    qsizetype _displayInt() const;
    void _syncToEngine();
    void _jumpTo(qint64 position);
    void _jumpByLines(VoiceCommand command);
    void _stepLine(qsizetype delta);
    void _log(const QString& tag, const QString& text) const;

    PrompterRun& m_run;
    const PrompterLayout& m_layout;
    const Display m_display;
    Log m_log;
    PredictiveScroller m_scroller;
    double m_guideY = 200;
    double m_scrollOffset = 0;
    double m_targetOffset = 0;
    // The furthest target of a live voice since the last command, jump or font step: the
    // view never aims back on its own.
    double m_maxTarget = 0;
    double m_lastLoggedTarget = -1;
};
