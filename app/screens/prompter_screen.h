#pragma once

#include "models/settings.h"
#include "prompter/prompter_follow.h"
#include "prompter/prompter_layout.h"
#include "prompter_chrome.h"
#include "prompter_keys.h"
#include "session/prompter_run.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class DiagLog;
class Engine;
class FrameTicker;
class QPainter;
class VoiceTracker;

// The full-window prompter for the current script: it shows a prompting run (PrompterRun:
// the voice or the simulated reader moving an engine through the script), keeps the spoken
// line in the guide band, and takes keys and clicks. One custom-painted widget; following the
// reader (PrompterFollow), the word layout, key map and chrome live in their own classes.
class PrompterScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrompterScreen(AppState& state, QWidget* parent = nullptr);
    ~PrompterScreen() override;

    // What a key does; the phone remote's commands come here too.
    void act(PrompterAction key);
    // Actions of the keys, the control bar and the voice commands.
    void togglePlay();
    void fontUp();
    void fontDown();
    void toggleMirror();
    // Shows the script with this mirror; the M key then turns it off and on again. A screen
    // starts unmirrored, and M mirrors it left to right.
    void setMirror(MirrorMode mode);
    void pokeChrome();
    void _toggleDiag();
    // The steady scroll's rate, by the step of its keys and buttons: stored in the settings,
    // applied to a steady scroll that reads, and shown for a moment.
    void slower();
    void faster();
    // The steady scroll is the reader without a voice: its rate keys and buttons act.
    bool steadyRateOffered() const;

    // The run's position report, handed to the follow.
    void _onPosition(std::optional<VoiceCommand> command);

    // The run and its state, for the display, diagnostics and tests.
    PrompterRun& run() const { return *m_run; }
    Engine& engine() const { return m_run->engine(); }
    VoiceTracker& tracker() const { return m_run->tracker(); }
    const PredictiveScroller& scroller() const { return m_follow.scroller(); }
    const QStringList& words() const { return m_words; }
    const PrompterLayout& layout() const { return m_layout; }
    double fontSize() const { return m_fontSize; }
    double targetOffset() const { return m_follow.targetOffset(); }
    double scrollOffset() const { return m_follow.scrollOffset(); }
    double guideY() const { return m_follow.guideY(); }
    bool mirrored() const { return m_mirrored; }
    // The mirror the script is shown with now.
    MirrorMode mirror() const { return m_mirrored ? m_mirrorAxis : MirrorMode::none; }
    bool chromeVisible() const { return m_chromeVisible; }
    bool startingVoice() const { return m_run->startingVoice(); }
    bool diagVisible() const { return m_diagVisible; }
    bool diagLogOpen() const { return m_diagLog != nullptr; }
    QString statusText() const;
    // The time of the reading, as the time line shows it.
    ReadingTime::Figures readingTime() const;
    // The countdown's number; none unless it runs.
    std::optional<int> countdownLeft() const { return m_run->countdownLeft(); }
    // The notice of a new steady rate while it shows; empty otherwise.
    const QString& notice() const { return m_chrome.notice(); }
    const PrompterChrome& chrome() const { return m_chrome; }
    // Tracking and not paused: the status dot is green.
    bool live() const;
    bool _liveTracking() const;
    // Paints the background and the script layer (band, words, diagnostics box) with the given
    // mirror, without the controls: the operator's view shows the script through it.
    void _paintScript(QPainter& painter, MirrorMode shown);
    // The laid-out lines in content coordinates; none before the first layout.
    std::optional<QList<PrompterLayout::Line>> _lineLayout() const { return m_follow.lineLayout(); }
    double maxScrollExtent() const { return m_follow.maxScrollExtent(); }

    static constexpr double minFontSize = 24;
    static constexpr double maxFontSize = 96;
    static constexpr double fontStep = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _onTick();
    void _relayout();
    void _setFontSize(double size);
    void _changeSteadyRate(int delta);
    QString _timeLine() const;
    void _onAutoResumed();

    // Diagnostics.
    QCoro::Task<> _openDiagLog(int generation);
    void _logSnapshot();
    void _log(const QString& tag, const QString& text);

    const Settings& _settings() const;

    AppState& m_state;
    PrompterLayout m_layout;
    QStringList m_words;
    std::unique_ptr<PrompterRun> m_run;
    // The run's engine, read here; it changes only through the run.
    const Engine* m_engine = nullptr;
    PrompterFollow m_follow;
    PrompterChrome m_chrome;
    FrameTicker* m_ticker;
    double m_fontSize = 48;
    bool m_mirrored = false;
    MirrorMode m_mirrorAxis = MirrorMode::horizontal;
    bool m_chromeVisible = true;
    double m_chromeOpacity = 1;
    QElapsedTimer m_fadeClock;
    QTimer m_chromeTimer;
    bool m_diagVisible = false;
    QTimer m_diagTimer;
    QTimer m_noticeTimer;
    // What the last paint showed of the countdown and the time line, so a frame repaints only
    // when they change.
    std::optional<int> m_paintedCountdown;
    QString m_paintedTimeLine;
    std::unique_ptr<DiagLog> m_diagLog;
    int m_diagGeneration = 0;
};
