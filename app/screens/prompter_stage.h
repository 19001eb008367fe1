#pragma once

#include "prompter_chrome.h"
#include "session/display_choice.h"

#include <QWidget>

class AppState;
class Prompter;
class PrompterScreen;
class QScreen;

// A prompting run on another display. The prompter (the run's one PrompterScreen) fills
// that display in a frameless full-screen window of its own, mirrored as the settings say,
// while this widget, in the main window, shows the operator's view: a status line over the
// script as the output display shows it, scaled to fit and never mirrored, with the controls,
// the help and the remote's address under it. Keys pressed and controls clicked here act on
// the prompter. When the output display goes away (or its window is closed), the
// prompter moves into this widget and the run goes on where it was.
class PrompterStage : public QWidget {
    Q_OBJECT
public:
    PrompterStage(AppState& state, Prompter& prompter, QScreen* output, QWidget* parent = nullptr);
    ~PrompterStage() override;

    // The prompter's view on the output display (or, once it came back, in this widget).
    PrompterScreen* prompter() const { return m_prompter; }
    // The prompter's full-screen window; none once the prompter came back to the main window.
    QWidget* outputWindow() const { return m_output; }
    // Where the operator's view draws the script, in this widget's coordinates; empty once the
    // prompter came back.
    QRectF scriptRect() const;

    // Qt's report of a display that went away.
    void _onScreenRemoved(QScreen* screen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _bringPrompterHome();

    PrompterScreen* m_prompter;
    PrompterChrome m_chrome;
    QWidget* m_output;
    QScreen* m_outputScreen;
};

// The connected displays, in the order of QGuiApplication::screens().
QList<DisplayInfo> connectedDisplays();
