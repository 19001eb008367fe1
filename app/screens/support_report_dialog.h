#pragma once

#include "screen_dialog.h"
#include "support/support_report.h"

#include <QTimer>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

// Tells support what went wrong: a name, an address for the reply and a description, sent with
// the log file attached unless the user unticks it. When sending fails it offers the mail
// application instead, with the log selected in a file-manager window.
class SupportReportDialog : public ScreenDialog {
    Q_OBJECT
public:
    SupportReportDialog(std::optional<QString> logFile, std::optional<QString> initialComments,
                        const QString& title, QWidget* parent);
    ~SupportReportDialog() override;

    // Shows the dialog over parent; completes with true when the report was sent, false when it
    // was cancelled or closed, or the mail application took over.
    static QCoro::Task<bool> ask(QWidget* parent, std::optional<QString> logFile,
                                 std::optional<QString> initialComments, QString title);

    // Tests send to their own server.
    static void setBackendForTesting(std::optional<SupportBackend> backend);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* emailField() const { return m_email; }
    QPlainTextEdit* commentsField() const { return m_comments; }
    QCheckBox* attachBox() const { return m_attach; }
    QLabel* attachLine() const { return m_attachLine; }
    QPushButton* mailAppButton() const { return m_mailApp; }
    bool sending() const { return m_sending; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

private:
    QCoro::Task<> _send();
    QCoro::Task<> _openMailAppInstead();
    void setSending(bool sending);
    void setErrorMessage(std::optional<QString> message);
    void turnSpinner();
    void fitToContent();

    std::optional<QString> m_logFile;
    // Shared with a send in progress, which finishes unseen when the dialog is closed meanwhile.
    std::shared_ptr<SupportReportSender> m_sender;
    bool m_attachLog;
    bool m_sending = false;
    std::optional<QString> m_errorMessage;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QPlainTextEdit* m_comments;
    QCheckBox* m_attach;
    QLabel* m_attachLine;
    QLabel* m_error;
    QPushButton* m_mailApp;
    QScrollArea* m_scroll;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
};
