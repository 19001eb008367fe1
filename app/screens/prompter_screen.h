#pragma once

#include <QWidget>

class AppState;

// The full-window prompter for the current script.
class PrompterScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrompterScreen(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
};
