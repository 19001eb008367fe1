/*
 * Floats a label over its parent, which must not be null: showMessage sets the text, places the
 * bar and starts the hide timer, while an event filter on the parent places it again on each
 * resize.
 */
#include "message_bar.h"

#include <QEvent>

namespace {

constexpr int outerMargin = 16;

} // namespace

MessageBar::MessageBar(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setMargin(12);
    setStyleSheet(QStringLiteral("background: #E2E2E9; color: #14161A; border-radius: 6px;"));
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    parent->installEventFilter(this);
    hide();
}

void MessageBar::showMessage(const QString& text, int shownMs) {
    setText(text);
    place();
    raise();
    show();
    // Starting a running timer restarts it, so a new message gets its full time.
    m_hideTimer.start(shownMs);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void MessageBar::place() {
    const QWidget* area = parentWidget();
    // A parent 1000 wide gives min(968, 720) = 720 with 140 on each side; one 600 wide gives 568
    // with 16 on each side. The height follows from wrapping the text at that width.
    const int width = std::min(area->width() - 2 * outerMargin, 720);
    const int height = heightForWidth(width);
    setGeometry((area->width() - width) / 2, area->height() - height - outerMargin, width, height);
}
