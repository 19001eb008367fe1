#pragma once

#include <QTextEdit>

#include <optional>

// The editor's large frameless text field: plain text in 16-point type with a line height
// of 1.65 and wide margins. The keypad's 4, 6, 8 and 2 move the caret left, right, up and
// down (with Shift they extend the selection), whatever the state of NumLock.
//
// It keeps the script's text exactly as given: only the user's edits change it, and the
// characters around an edit keep their form (no-break spaces, line separators, "\r\n").
class ScriptTextField : public QTextEdit {
    Q_OBJECT
public:
    explicit ScriptTextField(QWidget* parent = nullptr);

    // Replaces the whole text without an undo step.
    void setScriptText(const QString& text);
    // The given text with the user's edits since.
    const QString& scriptText() const { return m_scriptText; }

    // Selects from anchor to position and scrolls the text by the given number of pixels
    // once the field is shown.
    void showPlace(int anchor, int position, int scroll);

Q_SIGNALS:
    // The user changed the text; moving the caret or selecting does not count.
    void scriptTextEdited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Pasted and dropped text takes the line height of the line it lands in.
    void insertFromMimeData(const QMimeData* source) override;

private:
    void onContentsChanged();

    QString m_scriptText;
    bool m_loading = false;
    std::optional<int> m_pendingScroll;
};
