/*
 * Keeps the full text apart from the displayed one and cuts it anew at each resize.
 */
#include "elided_label.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_fullText(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(m_fullText);
    elide();
}

// Measured from the full text, not the cut one, so that a shortened label still asks for the room
// to show everything.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_fullText) + 2, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("W…")), metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, width()));
}
