#include "confirm_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::optional<bool>& nextAnswer() {
    static std::optional<bool> answer;
    return answer;
}

} // namespace

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& acceptLabel,
                             QWidget* parent)
    : ScreenDialog(title, acceptLabel, parent) {
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    contentLayout()->addWidget(text);
    // What cannot be undone needs a deliberate click: Enter cancels.
    acceptButton()->setAutoDefault(false);
    cancelButton()->setAutoDefault(true);
    cancelButton()->setDefault(true);
    cancelButton()->setFocus();
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, QString title, QString message, QString acceptLabel) {
    if (const std::optional<bool> answer = std::exchange(nextAnswer(), std::nullopt))
        co_return *answer;
    auto* dialog = new ConfirmDialog(title, message, acceptLabel, parent);
    const bool accepted = co_await dialog->run();
    co_return accepted;
}

void ConfirmDialog::setNextAnswerForTesting(std::optional<bool> answer) {
    nextAnswer() = answer;
}
