/*
 * Asks for a page address with an explanation above one text field, and hands back what was typed
 * unchanged; the address is not checked here.
 */
#include "url_dialog.h"

#include "screen_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

UrlDialog::UrlDialog(QWidget* parent)
    : ScreenDialog(QStringLiteral("Import from URL"), QStringLiteral("Extract text"), parent),
      m_field(new QLineEdit(this)) {
    auto* explanation = new QLabel(
        QStringLiteral(
            "Paste a link to an article or page. The app extracts the readable text — navigation, ads "
            "and footers are stripped — and opens it in the editor as a starting point: adjust the "
            "wording (written isn't always spoken) before prompting."),
        this);
    explanation->setWordWrap(true);
    screen_style::makeCaption(explanation);
    m_field->setPlaceholderText(QStringLiteral("https://www.example.com/articles/how-to-speak-on-camera"));
    contentLayout()->addWidget(explanation);
    contentLayout()->addWidget(m_field);
    setMinimumWidth(520);
    // Typing or pasting can start at once, without a click into the field.
    m_field->setFocus();
}

QCoro::Task<std::optional<QString>> UrlDialog::ask(QWidget* parent) {
    // The parent can destroy the dialog while it is open; the QPointer then turns null and the
    // answer is none.
    QPointer<UrlDialog> dialog = new UrlDialog(parent);
    const bool accepted = co_await dialog->run();
    // The dialog is deleted later, so its field can still be read here.
    if (!accepted || !dialog)
        co_return std::nullopt;
    // An empty field that was accepted gives an empty string, not the none of a cancel, so callers
    // have to handle both.
    co_return dialog->field()->text();
}
