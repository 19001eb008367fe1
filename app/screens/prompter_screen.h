#pragma once

#include "prompter_chrome.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class FrameTicker;
class Prompter;
class QPainter;
enum class MirrorMode;

// The prompter on a display: it paints the run's script at its scroll offset with the guide
// band, the countdown, the controls and the time line, and turns keys, clicks and frames into
// the prompter's actions. What the prompter does lives in Prompter; this widget only shows it.
class PrompterScreen : public QWidget {
    Q_OBJECT
public:
    PrompterScreen(AppState& state, Prompter& prompter, QWidget* parent = nullptr);
    ~PrompterScreen() override;

    Prompter& prompter() const;
    const PrompterChrome& chrome() const { return m_chrome; }
    // The chrome's state as the prompter has it now.
    PrompterChrome::State chromeState() const;
    // On a display of its own the screen shows only what the presenter reads: the script, the
    // band and the countdown, and with "Show time" the time line and the status, all with the
    // script's mirror. The controls, the help and the remote's address stay with the operator.
    void setOutputDisplay(bool output);
    bool outputDisplay() const { return m_outputDisplay; }
    // Paints the background and the script layer (band, words, diagnostics box) with the given
    // mirror, without the controls: the operator's view shows the script through it.
    void _paintScript(QPainter& painter, MirrorMode shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _onTick();
    QString _timeLine() const;

    AppState& m_state;
    // The run this screen shows; it may end before the screen is deleted.
    QPointer<Prompter> m_prompter;
    PrompterChrome m_chrome;
    bool m_outputDisplay = false;
    FrameTicker* m_ticker;
    double m_chromeOpacity = 1;
    QElapsedTimer m_fadeClock;
    // What the last paint showed of the countdown and the time line, so a frame repaints only
    // when they change.
    std::optional<int> m_paintedCountdown;
    QString m_paintedTimeLine;
};
