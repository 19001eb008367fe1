#pragma once

#include "screen_dialog.h"

#include <optional>

// Asks the user to confirm an action that cannot be undone. Such an action needs a deliberate
// click: Cancel is the highlighted (filled) button, and Enter presses it.
class ConfirmDialog : public ScreenDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& message, const QString& acceptLabel, QWidget* parent);

    // Shows the dialog and completes with true when the user confirmed.
    static QCoro::Task<bool> ask(QWidget* parent, QString title, QString message, QString acceptLabel);

    // Tests answer the next question without showing the dialog.
    static void setNextAnswerForTesting(std::optional<bool> answer);
};
