#pragma once

#include "common/pending.h"
#include "engine/script_analysis.h"
#include "models/settings.h"
#include "prompter/prompter_action.h"
#include "prompter/prompter_follow.h"
#include "prompter/prompter_layout.h"
#include "prompter/prompter_run.h"

#include <QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class DiagLog;
class Engine;
class MicSource;
class SettingsStore;
class VoiceTracker;

// One prompting run as the presenter meets it, without a window: the script laid out for the
// display that shows it, the run (the voice or the reader without one), the view following
// the reader into the guide band, the font size, the mirror, whether the controls show, the
// notices, the time of the reading and the diagnostics. Every input reaches it through act():
// the keys, the control bar, the voice commands and the phone remote alike. The views paint
// what it holds and repaint when it reports a change.
class Prompter : public QObject {
    Q_OBJECT
public:
    Prompter(QString title, const QString& text, SettingsStore& settings, MicSource& mic,
             PrompterRun::Services services = PrompterRun::Services::system(), QObject* parent = nullptr);
    ~Prompter() override;

    // The one door: what a key, a button, a voice command or the remote asks for.
    void act(PrompterAction action);

    // The size of the display the script is shown on: the words are laid out for its width and
    // the guide band stands at a fraction of its height.
    void setViewport(QSizeF size);
    QSizeF viewport() const { return m_viewport; }
    // One displayed frame: the time of the reading, the predicted position and the glide of the
    // view move on; true when the view moved.
    bool advanceFrame();
    // Lays the words out again where the settings changed their font family or the guide's
    // place since the last call; the views call it before they paint.
    void updateLayout();
    // The user moved the mouse or acted: the controls show, and hide again 2 s later while the
    // text moves on its own, or 2 s after it starts moving.
    void showControls();
    // The mirror the script is shown with now; the mirror action turns it off and on again. A
    // run starts unmirrored, and the mirror action then mirrors it left to right.
    void setMirror(MirrorMode mode);

    const QString& title() const { return m_title; }
    PrompterRun& run() const { return *m_run; }
    Engine& engine() const { return m_run->engine(); }
    VoiceTracker& tracker() const { return m_run->tracker(); }
    const PredictiveScroller& scroller() const { return m_follow.scroller(); }
    // The words the readers without a voice say, one per token.
    const QStringList& words() const;
    const PrompterLayout& layout() const { return m_layout; }
    double fontSize() const { return m_fontSize; }
    double targetOffset() const { return m_follow.targetOffset(); }
    double scrollOffset() const { return m_follow.scrollOffset(); }
    double guideY() const { return m_follow.guideY(); }
    double maxScrollExtent() const { return m_follow.maxScrollExtent(); }
    // The laid-out lines in content coordinates; none before the first layout.
    std::optional<QList<PrompterLayout::Line>> _lineLayout() const { return m_follow.lineLayout(); }
    bool mirrored() const { return m_mirrored; }
    MirrorMode mirror() const { return m_mirrored ? m_mirrorAxis : MirrorMode::none; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool startingVoice() const { return m_run->startingVoice(); }
    std::optional<int> countdownLeft() const { return m_run->countdownLeft(); }
    // "starting voice…", "paused", "tracking (simulated voice)", …
    QString statusText() const;
    // Tracking and not paused: the status dot is green.
    bool live() const;
    bool _liveTracking() const { return m_run->liveTracking(); }
    ReadingTime::Figures readingTime() const;
    // The notice of a new steady rate while it shows; empty otherwise.
    const QString& notice() const { return m_notice; }
    // The steady scroll is the reader without a voice: its rate actions act.
    bool steadyRateOffered() const;
    // The steady scroll's rate as the settings hold it.
    int steadyWordsPerMinute() const;
    bool diagVisible() const { return m_diagVisible; }
    bool diagLogOpen() const { return m_diagLog != nullptr; }
    // The diagnostics box's lines while diagnostics show; empty otherwise.
    QStringList diagnosticsLines() const;
    const Settings& settings() const;

    static constexpr double minFontSize = 24;
    static constexpr double maxFontSize = 96;
    static constexpr double fontStep = 4;

    // The run's position report, with the voice command the engine heard in it; the command's
    // font steps come back through act().
    void _onPosition(std::optional<VoiceCommand> command);

Q_SIGNALS:
    // What the views show changed: repaint.
    void changed();
    // Escape and the close button: the presenter leaves the prompter.
    void exitRequested();
    // A skin key or swatch.
    void skinRequested(int index);

private:
    void _layOutSlice();
    QCoro::Task<> _layOutWhenAnalysed();
    void _togglePlay();
    void _setFontSize(double size);
    void _changeSteadyRate(int delta);
    void _onRunStatus();
    void _onAutoResumed();
    void _toggleDiag();
    QCoro::Task<> _openDiagLog(int generation);
    void _logSnapshot();
    void _log(const QString& tag, const QString& text);

    const QString m_title;
    SettingsStore& m_settings;
    // The script read once, on a worker; the layout, the run and the time left share it.
    const Pending<ScriptAnalysis> m_script;
    PrompterLayout m_layout;
    std::unique_ptr<PrompterRun> m_run;
    PrompterFollow m_follow;
    QSizeF m_viewport;
    double m_fontSize = 48;
    bool m_mirrored = false;
    MirrorMode m_mirrorAxis = MirrorMode::horizontal;
    bool m_controlsVisible = true;
    // Lays out the rest of the script between frames once the first screens are shown.
    QTimer m_layoutTimer;
    QTimer m_controlsTimer;
    QString m_notice;
    QTimer m_noticeTimer;
    bool m_diagVisible = false;
    QTimer m_diagTimer;
    std::unique_ptr<DiagLog> m_diagLog;
    int m_diagGeneration = 0;
};
