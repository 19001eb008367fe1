/*
 * Builds the common dialog frame and, on top of it, a dialog whose outcome a coroutine can await.
 * The constructor has frameDialog lay out the heading, then adds an empty content layout for
 * callers to fill and the button row below it. The buttons only accept or reject; run turns the
 * finished signal that follows into a bool.
 */
#include "screen_dialog.h"

#include "screen_style.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QVBoxLayout* frameDialog(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* heading = new QLabel(title, dialog);
    screen_style::makeHeading(heading);
    layout->addWidget(heading);
    return layout;
}

ScreenDialog::ScreenDialog(const QString& title, const QString& acceptLabel, QWidget* parent)
    : QDialog(parent), m_content(new QVBoxLayout), m_accept(new QPushButton(acceptLabel, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setMinimumWidth(440);
    QVBoxLayout* layout = frameDialog(this, title);
    layout->addLayout(m_content);

    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Enter
    // away from the accepting button.
    m_cancel->setAutoDefault(false);
    m_cancel->setFlat(true);
    screen_style::makeFilled(m_accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
}

QLabel* ScreenDialog::addMessage(const QString& text) {
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    m_content->addWidget(message);
    return message;
}

QCoro::Task<bool> ScreenDialog::run() {
    // The guard turns null if the dialog is destroyed during the wait, so deleteLater is reached
    // only while it still exists.
    QPointer<ScreenDialog> self(this);
    open();
    const int result = co_await qCoro(this, &QDialog::finished);
    // The finished signal comes from the dialog's own code, so deletion has to wait for the event
    // loop.
    if (self)
        self->deleteLater();
    co_return result == QDialog::Accepted;
}
