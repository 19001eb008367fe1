#include "script_text_field.h"

#include "document_text.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <algorithm>
#include <optional>
#include <utility>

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
    connect(document(), &QTextDocument::contentsChanged, this, &ScriptTextField::onContentsChanged);
}

void ScriptTextField::setScriptText(const QString& text) {
    m_scriptText = text;
    m_loading = true;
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
    m_loading = false;
}

void ScriptTextField::showPlace(int anchor, int position, int scroll) {
    const int end = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(anchor, 0, end));
    cursor.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_pendingScroll = scroll;
}

void ScriptTextField::onContentsChanged() {
    if (m_loading)
        return;
    QString edited = applyDocumentEdit(m_scriptText, document()->toRawText());
    if (edited == m_scriptText)
        return;
    m_scriptText = std::move(edited);
    Q_EMIT scriptTextEdited();
}

void ScriptTextField::showEvent(QShowEvent* event) {
    // The first show brings the caret into view; the kept scroll position comes after it.
    QTextEdit::showEvent(event);
    if (!m_pendingScroll)
        return;
    // The document is laid out a piece at a time; the whole layout is needed for the range.
    document()->documentLayout()->documentSize();
    verticalScrollBar()->setValue(*std::exchange(m_pendingScroll, std::nullopt));
}

void ScriptTextField::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText())
        return;
    // Unlike a pasted fragment, inserted text splits the current line and so keeps its format.
    QTextCursor cursor = textCursor();
    cursor.insertText(source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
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
