#pragma once

#include <QWidget>

class AppState;

// The user's preferences.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
};
