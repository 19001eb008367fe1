#pragma once

#include "screen_dialog.h"

#include <optional>

class QLineEdit;

// "Import from URL": asks for the address of a page to import.
class UrlDialog : public ScreenDialog {
    Q_OBJECT
public:
    explicit UrlDialog(QWidget* parent);

    QLineEdit* field() const { return m_field; }

    // Shows the dialog and completes with the field's text, or none when it was cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent);

private:
    QLineEdit* m_field;
};
