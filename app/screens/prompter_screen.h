#pragma once

#include "engine/predictive_scroll.h"
#include "prompter_chrome.h"
#include "prompter_diagnostics.h"
#include "prompter_keys.h"
#include "prompter_layout.h"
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
class VoiceTracker;
class WhisperTracker;
struct Settings;

// The full-window prompter for the current script: it shows a prompting run (PrompterRun:
// the voice or the simulated reader moving an engine through the script), keeps the spoken
// line in the guide band, and takes keys, clicks and voice commands. One custom-painted
// widget; the word layout, scroll arithmetic, key map and chrome live in their own classes.
class PrompterScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrompterScreen(AppState& state, QWidget* parent = nullptr);
    ~PrompterScreen() override;

    // Actions of the keys, the control bar and the voice commands.
    void togglePlay();
    void fontUp();
    void fontDown();
    void toggleMirror();
    void pokeChrome();
    void _toggleDiag();
    void _jumpTo(qint64 position);
    void _jumpByLines(QStringView command);

    // The run's position report: applies a new voice command, confirms the engine's
    // position on the scroller and aims the view.
    void _onPosition();

    // The run and its state, for the display, diagnostics and tests.
    PrompterRun& run() const { return *m_run; }
    Engine& engine() const { return m_run->engine(); }
    VoiceTracker& tracker() const { return m_run->tracker(); }
    const PredictiveScroller& scroller() const { return m_scroller; }
    const QStringList& words() const { return m_words; }
    const PrompterLayout& layout() const { return m_layout; }
    double fontSize() const { return m_fontSize; }
    double targetOffset() const { return m_targetOffset; }
    double scrollOffset() const { return m_scrollOffset; }
    double guideY() const { return m_guideY; }
    bool mirrored() const { return m_mirrored; }
    bool chromeVisible() const { return m_chromeVisible; }
    bool startingVoice() const { return m_run->startingVoice(); }
    bool diagVisible() const { return m_diagVisible; }
    bool diagLogOpen() const { return m_diagLog != nullptr; }
    QString statusText() const;
    bool _liveTracking() const;
    // The laid-out lines in content coordinates; none before the first layout.
    std::optional<QList<PrompterLayout::Line>> _lineLayout() const;
    double maxScrollExtent() const;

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
    void _applyVoiceCommand(QStringView command);

    // Following the reader.
    qsizetype _displayInt() const;
    void _computeTarget();
    void _updateRecoveryWindow();
    void _onTick();
    void _syncDisplayToEngine();
    bool _hasScrollPosition() const { return m_layout.isLaidOut(); }
    void _relayout();
    void _setFontSize(double size);

    // Navigation.
    void _onKey(PrompterKey key);
    void _onArrow(PrompterKey key);
    void _onPageKey(QStringView command);
    void _stepLine(qsizetype delta);
    void _autoPauseForManualNav();
    void _armAutoResume();
    void _onAutoResumed();

    // Diagnostics.
    QCoro::Task<> _openDiagLog(int generation);
    void _logSnapshot();
    void _log(const QString& tag, const QString& text);
    std::optional<VoiceStats> _voiceStats() const;
    std::optional<int> _serverThreads() const;

    WhisperTracker* _liveTracker() const;
    const Settings& _settings() const;

    AppState& m_state;
    QStringList m_words;
    std::unique_ptr<PrompterRun> m_run;
    // The run's engine, read here; it changes only through the run.
    const Engine* m_engine = nullptr;
    PrompterLayout m_layout;
    PrompterChrome m_chrome;
    PredictiveScroller m_scroller;
    FrameTicker* m_ticker;
    double m_fontSize = 48;
    double m_scrollOffset = 0;
    double m_targetOffset = 0;
    bool m_mirrored = false;
    bool m_chromeVisible = true;
    double m_chromeOpacity = 1;
    QElapsedTimer m_fadeClock;
    QTimer m_chromeTimer;
    qint64 m_seenCommandSeq = 0;
    bool m_diagVisible = false;
    QTimer m_diagTimer;
    std::unique_ptr<DiagLog> m_diagLog;
    int m_diagGeneration = 0;
    double m_guideY = 200;
    double m_maxTarget = 0;
    double m_lastLoggedTarget = -1;
};
