#include "script_text_field.h"

#include <QKeyEvent>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <optional>

namespace {

constexpr int lineHeightPercent = 165;
constexpr int sideMargin = 56;

// With NumLock on the keypad sends digits, with NumLock off arrows; both mean a move here.
std::optional<QTextCursor::MoveOperation> keypadMove(int key) {
    switch (key) {
    case Qt::Key_4:
    case Qt::Key_Left:
        return QTextCursor::Left;
    case Qt::Key_6:
    case Qt::Key_Right:
        return QTextCursor::Right;
    case Qt::Key_8:
    case Qt::Key_Up:
        return QTextCursor::Up;
    case Qt::Key_2:
    case Qt::Key_Down:
        return QTextCursor::Down;
    default:
        return std::nullopt;
    }
}

} // namespace

ScriptTextField::ScriptTextField(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setPlaceholderText(
        QStringLiteral("Paste or type your script here… (*italic*, **bold** render styled in the prompter)"));
    QFont font = this->font();
    font.setPointSize(16);
    setFont(font);
    setViewportMargins(sideMargin, 0, sideMargin, 0);
    document()->setDocumentMargin(16);
}

void ScriptTextField::setScriptText(const QString& text) {
    setPlainText(text);
    // New lines inherit the format of the line they are split from, so setting it on the
    // loaded lines is enough to keep the line height for everything typed or pasted later.
    document()->setUndoRedoEnabled(false);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
    document()->setUndoRedoEnabled(true);
}

void ScriptTextField::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers().testFlag(Qt::KeypadModifier)) {
        if (const auto move = keypadMove(event->key())) {
            const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
            moveCursor(*move, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}
