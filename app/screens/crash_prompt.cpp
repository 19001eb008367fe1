/*
 * Connects the crash reporter's prompt hook to one window and carries its question through to the
 * support report. The constructor installs two callbacks, one telling whether the window can show
 * a question and one asking it, and the event filter tells the hook when the window is shown. The
 * window and this object can be destroyed while the question is open, so the coroutine relies on
 * its own copies after that point.
 */
#include "crash_prompt.h"

#include "screen_dialog.h"
#include "support/crash_report.h"
#include "support_report_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

CrashPrompt::CrashPrompt(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
    CrashReporter::promptHook().install(
        this, [this] { return _shownWindow() != nullptr; },
        [this](QString error, QString crashLog, QString opening) {
            return _ask(std::move(error), std::move(crashLog), std::move(opening));
        });
}

bool CrashPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Show)
        CrashReporter::promptHook().notifyShown();
    // False lets the event go on to the window.
    return false;
}

QWidget* CrashPrompt::_shownWindow() const {
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

QCoro::Task<> CrashPrompt::_ask(QString error, QString crashLog, QString opening) {
    QWidget* context = _shownWindow();
    if (!context)
        co_return;
    // The window may go while the question is open, and this object with it.
    const QPointer<QWidget> window(context);
    // Only the first line goes into the text for the support dialog: "Failed\nat step 2" gives
    // "Failed".
    const QString summary = error.section('\n', 0, 0).trimmed();
    // Enter sends, as the filled "Send report…" says; the support dialog still asks before anything
    // leaves the device.
    auto* prompt =
        new ScreenDialog(QStringLiteral("Something went wrong"), QStringLiteral("Send report…"), context);
    prompt->setObjectName(QStringLiteral("crashPrompt"));
    prompt
        ->addMessage(opening +
                     QStringLiteral("\n\nSend the details to support? The report includes the error, "
                                    "a stack trace, and recent diagnostic data. Nothing is sent "
                                    "unless you press Send."))
        ->setMaximumWidth(420);
    prompt->cancelButton()->setText(QStringLiteral("Not now"));
    prompt->acceptButton()->setFocus();
    auto answering = prompt->run();
    const bool send = co_await std::move(answering);
    // From here on only locals and parameters are used, not members. A window destroyed or hidden
    // during the question ends the exchange without a report.
    if (!send || !window || !window->isVisible())
        co_return;
    auto reporting =
        SupportReportDialog::ask(window, crashLog, QStringLiteral("Crash report (automatic): ") + summary,
                                 QStringLiteral("Send crash report"));
    co_await std::move(reporting);
}
