#pragma once

#include <QWidget>

class AppState;
class QPlainTextEdit;

// Edits the current script's text and saves it on every change.
class EditorScreen : public QWidget {
    Q_OBJECT
public:
    explicit EditorScreen(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
    QPlainTextEdit* m_text;
};
