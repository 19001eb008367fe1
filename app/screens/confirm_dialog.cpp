/*
 * Builds a question on ScreenDialog with Cancel as its prominent button, and awaits the reply.
 * ask() first looks for an answer stored by setNextAnswerForTesting() and creates a dialog only
 * when there is none.
 */
#include "confirm_dialog.h"

#include "screen_style.h"

#include <QPushButton>

namespace {

std::optional<bool>& nextAnswer() {
    static std::optional<bool> answer;
    return answer;
}

} // namespace

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& acceptLabel,
                             QWidget* parent)
    : ScreenDialog(title, acceptLabel, parent) {
    addMessage(message);
    // The highlight goes where Enter goes: to Cancel.
    acceptButton()->setStyleSheet(QString());
    acceptButton()->setFlat(true);
    acceptButton()->setAutoDefault(false);
    cancelButton()->setFlat(false);
    screen_style::makeFilled(cancelButton());
    cancelButton()->setFocus();
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, QString title, QString message, QString acceptLabel) {
    // The exchange empties the slot, so a stored answer serves one question. The optional itself
    // is tested, so a stored false counts as an answer too.
    if (const std::optional<bool> answer = std::exchange(nextAnswer(), std::nullopt))
        co_return *answer;
    auto* dialog = new ConfirmDialog(title, message, acceptLabel, parent);
    const bool accepted = co_await dialog->run();
    co_return accepted;
}

void ConfirmDialog::setNextAnswerForTesting(std::optional<bool> answer) {
    nextAnswer() = answer;
}
