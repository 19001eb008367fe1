#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class WakeLearnPanelState;

// The last item of the settings' "Voice" section while voice commands are on: teaches the app
// how the speech models hear the user say the wake word, shows how many variants are stored,
// and clears them.
class WakeLearnPanel : public QWidget {
    Q_OBJECT
public:
    explicit WakeLearnPanel(AppState& state, QWidget* parent = nullptr);

    WakeLearnPanelState& state() const { return *m_panelState; }

private:
    void render();

    WakeLearnPanelState* m_panelState;
    QPushButton* m_learn;
    QWidget* m_learned;
    QLabel* m_learnedText;
    QPushButton* m_clear;
    QLabel* m_status;
};
