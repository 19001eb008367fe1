#pragma once

#include <QTextEdit>

// The editor's large frameless text field: plain text in 16-point type with a line height
// of 1.65 and wide margins. The keypad's 4, 6, 8 and 2 move the caret left, right, up and
// down (with Shift they extend the selection), whatever the state of NumLock.
class ScriptTextField : public QTextEdit {
    Q_OBJECT
public:
    explicit ScriptTextField(QWidget* parent = nullptr);

    // Replaces the whole text without an undo step.
    void setScriptText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
