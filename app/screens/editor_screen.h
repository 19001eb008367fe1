#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class ScriptTextField;
class TitleField;
struct Script;

// Edits the current script's title and text, saves every change at once, counts words and reading
// time, toggles the emphasis markup around the selection, and starts the prompter.
class EditorScreen : public QWidget {
    Q_OBJECT
public:
    explicit EditorScreen(AppState& state, QWidget* parent = nullptr);

    // Where a script came from, as the top bar shows it: "from url: " and the host,
    // "pasted text", or "from file: " and the file name; empty without a script.
    static QString sourceLabel(const Script* script);

private:
    QWidget* createTopBar();
    QWidget* createFooter();
    void onScriptEdited();
    void onTitleEdited(const QString& title);
    // Keeps the caret and scroll position for the return from the prompter.
    void startPrompting();
    void showCounts(int words);
    void _toggleEmphasis(const QString& marker);

    AppState& m_state;
    ScriptTextField* m_text;
    TitleField* m_title = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_words = nullptr;
    QLabel* m_minutes = nullptr;
};
