/*
 * A line edit that looks like a plain label until it has the focus. m_title holds the last title
 * kept, while the edit's own text may differ during typing; commit() brings the two together and
 * emits renamed() only for a real change.
 */
#include "title_field.h"

#include <QFocusEvent>
#include <QPainter>

namespace {

// What a frameless line edit keeps on each side of its text.
constexpr int sidePadding = 4;

} // namespace

TitleField::TitleField(const QString& title, QWidget* parent) : QLineEdit(title, parent), m_title(title) {
    setFrame(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(m_title);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"
                                 "QLineEdit:focus { background: #2A2E36; border-radius: 4px; }"));
    connect(this, &QLineEdit::editingFinished, this, &TitleField::commit);
    // sizeHint() depends on the text, so the layout must ask again after each change.
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

void TitleField::commit() {
    const QString title = text().trimmed();
    // Setting the text back also drops stray spaces around an unchanged title. A repeated
    // editingFinished ends here too, so one edit emits renamed() once.
    if (title.isEmpty() || title == m_title) {
        setText(m_title);
        return;
    }
    m_title = title;
    setText(title);
    setToolTip(title);
    Q_EMIT renamed(title);
}

QSize TitleField::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * sidePadding + 2, QLineEdit::sizeHint().height()};
}

QSize TitleField::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Room for one wide letter and the ellipsis, so a layout may shrink a long title.
    return {metrics.horizontalAdvance(QStringLiteral("W…")) + 2 * sidePadding,
            QLineEdit::minimumSizeHint().height()};
}

void TitleField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The start of the title shows again, as it did before the edit.
    home(false);
}

void TitleField::paintEvent(QPaintEvent* event) {
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // QLineEdit would clip a long text without an ellipsis, so the unfocused field draws its own.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QRect area = contentsRect().marginsRemoved(textMargins()).adjusted(sidePadding, 0, -sidePadding, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
