/*
 * Collects a support report in a form and sends it from a coroutine, falling back to the user's
 * mail application when sending fails. The Send button starts _send(), which checks the address,
 * locks the form through setSending() and then either accepts the dialog or shows the failure
 * through setErrorMessage(). That message also brings up the mail button, provided there is a log
 * file. Both coroutines can outlive the dialog, so after a wait they check a QPointer and the
 * visibility before they touch a widget again.
 */
#include "support_report_dialog.h"

#include "artwork.h"
#include "common/async.h"
#include "common/diag_log.h"
#include "common/unhandled.h"
#include "screen_style.h"
#include "support/support_log.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int formWidth = 440;

// The static lives in a function, so it is built on first use and shared by the whole process.
// Empty means that the configured backend applies.
std::optional<SupportBackend>& backendForTesting() {
    static std::optional<SupportBackend> backend;
    return backend;
}

// value_or() takes an evaluated argument, so configured() runs even when an override is set.
SupportBackend backend() {
    return backendForTesting().value_or(SupportBackend::configured());
}

QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// m_attachLog reads the member m_logFile, not the moved-from parameter, so m_logFile has to stay
// declared before it. The fields are created without a parent and get one when they are added to
// the form's layout.
SupportReportDialog::SupportReportDialog(std::optional<QString> logFile,
                                         std::optional<QString> initialComments, const QString& title,
                                         QWidget* parent)
    : ScreenDialog(title, QStringLiteral("Send"), parent), m_logFile(std::move(logFile)),
      m_attachLog(m_logFile.has_value()), m_name(new QLineEdit), m_email(new QLineEdit),
      m_comments(new QPlainTextEdit), m_attach(new QCheckBox), m_attachLine(new QLabel), m_error(new QLabel),
      m_mailApp(new QPushButton(QStringLiteral("Open my mail app instead"))),
      m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("supportReportDialog"));
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("Your name (optional)"), m_name, form));
    layout->addWidget(m_name);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(fieldLabel(QStringLiteral("Email for our reply"), m_email, form));
    layout->addWidget(m_email);
    layout->addWidget(
        fieldLabel(QStringLiteral("What was happening at the time? (optional)"), m_comments, form));
    // Between three and five lines of the current font plus 12 pixels: a line spacing of 16 gives
    // 60 to 92 pixels.
    const int line = m_comments->fontMetrics().lineSpacing();
    m_comments->setMinimumHeight(3 * line + 12);
    m_comments->setMaximumHeight(5 * line + 12);
    // Tab moves on to the next field instead of typing a tab character.
    m_comments->setTabChangesFocus(true);
    if (initialComments && !initialComments->isEmpty())
        m_comments->setPlainText(*initialComments);
    layout->addWidget(m_comments);

    // A label beside the box rather than the box's own text, so a long file name wraps.
    m_attachLine->setText(
        m_logFile ? QStringLiteral("Attach diagnostic log (") + QFileInfo(*m_logFile).fileName() + ')'
                  : QStringLiteral("No diagnostic log recorded yet — press Ctrl-D in the prompter to "
                                   "record one"));
    m_attachLine->setWordWrap(true);
    m_attachLine->setBuddy(m_attach);
    m_attach->setChecked(m_attachLog);
    // Without a log file the box stays unticked and disabled, so m_attachLog cannot become true
    // through the user.
    m_attach->setEnabled(m_logFile.has_value());
    connect(m_attach, &QCheckBox::toggled, this, [this](bool checked) { m_attachLog = checked; });
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(m_attach, 0, Qt::AlignTop);
    attachRow->addWidget(m_attachLine, 1);
    layout->addLayout(attachRow);

    auto* note =
        new QLabel(QStringLiteral("The log contains recognized speech text from your recorded session. It "
                                  "leaves this device only when you press Send."),
                   form);
    note->setWordWrap(true);
    screen_style::makeCaption(note);
    layout->addWidget(note);

    m_error->setObjectName(QStringLiteral("errorMessage"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #F26B6B;"));
    m_error->hide();
    layout->addWidget(m_error);
    m_mailApp->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise, and would take over Enter
    // while it has the focus.
    m_mailApp->setAutoDefault(false);
    m_mailApp->hide();
    layout->addWidget(m_mailApp, 0, Qt::AlignLeft);
    connect(m_mailApp, &QPushButton::clicked, this, [this] { startDetached(_openMailAppInstead()); });

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(form);
    contentLayout()->addWidget(m_scroll);
    // The local variable layout hides the method of that name, hence this->. Adding the margins
    // leaves the form exactly formWidth, the width for which fitToContent() computes its height.
    const QMargins margins = this->layout()->contentsMargins();
    setFixedWidth(formWidth + margins.left() + margins.right());
    fitToContent();

    acceptButton()->setIcon(artwork::icon(QStringLiteral("send")));
    // A click must not close the dialog by itself: _send() calls accept() once the report has gone
    // through.
    disconnect(acceptButton(), &QPushButton::clicked, this, &QDialog::accept);
    connect(acceptButton(), &QPushButton::clicked, this, [this] {
        if (!m_sending)
            startDetached(_send());
    });
    m_spinner.setInterval(16);
    connect(&m_spinner, &QTimer::timeout, this, &SupportReportDialog::turnSpinner);
    m_name->setFocus();
}

SupportReportDialog::~SupportReportDialog() = default;

QCoro::Task<bool> SupportReportDialog::ask(QWidget* parent, std::optional<QString> logFile,
                                           std::optional<QString> initialComments, QString title) {
    auto* dialog = new SupportReportDialog(std::move(logFile), std::move(initialComments), title, parent);
    auto closing = dialog->run();
    const bool sent = co_await std::move(closing);
    co_return sent;
}

// A dialog that has already tried to send keeps the sender it made then, with the old backend; the
// mail look-up asks for the backend on every click.
void SupportReportDialog::setBackendForTesting(std::optional<SupportBackend> backend) {
    backendForTesting() = std::move(backend);
}

QCoro::Task<> SupportReportDialog::_send() {
    const QString email = m_email->text().trimmed();
    // Checked before setSending(), so a rejected address leaves the form editable. It counts as an
    // error like the others, so with a log file the mail button appears here too.
    if (!SupportReportSender::emailPattern().match(email).hasMatch()) {
        setErrorMessage(QStringLiteral("Enter an email address so support can reply to you."));
        co_return;
    }
    setSending(true);
    setErrorMessage(std::nullopt);
    // Made on the first attempt and reused when the user tries again.
    if (!m_sender)
        m_sender = std::make_shared<SupportReportSender>(backend());
    // The sender and its connection stay alive until the send ends, also when the dialog is
    // closed meanwhile.
    const std::shared_ptr<SupportReportSender> sender = m_sender;
    // Becomes null when the dialog is destroyed during the wait; members may be used again only
    // after it has been checked.
    QPointer<SupportReportDialog> self(this);
    std::optional<QString> failure;
    try {
        auto sending = sender->send(m_name->text().trimmed(), email, m_comments->toPlainText().trimmed(),
                                    m_attachLog ? m_logFile : std::nullopt);
        co_await std::move(sending);
    } catch (const SupportReportException& e) {
        failure = e.message();
    } catch (...) {
        // The details go to the log only; the user gets a general sentence.
        logFailure(QStringLiteral("support"), QStringLiteral("sending the report failed: ") +
                                                  unhandled::describe(std::current_exception()));
        failure = QStringLiteral(
            "Something went wrong sending the report — try again, or use your mail app instead.");
    }
    // Closed meanwhile: the outcome changes nothing.
    if (!self || !isVisible())
        co_return;
    if (!failure) {
        accept();
        co_return;
    }
    // Unlocked first, so that the mail button the message brings up can be clicked.
    setSending(false);
    setErrorMessage(failure);
}

QCoro::Task<> SupportReportDialog::_openMailAppInstead() {
    QPointer<SupportReportDialog> self(this);
    // Keeps a second click from starting another look-up while this one runs.
    m_mailApp->setEnabled(false);
    auto looking = fetchSupportEmail(backend());
    const std::optional<QString> address = co_await std::move(looking);
    if (!self || !isVisible())
        co_return;
    // A send may have started during the look-up. The button then stays disabled until
    // setSending(false) enables it.
    m_mailApp->setEnabled(!m_sending);
    if (!address) {
        setErrorMessage(QStringLiteral("Support email is not configured yet."));
        co_return;
    }
    if (!m_logFile) {
        setErrorMessage(QStringLiteral("No diagnostic log recorded yet."));
        co_return;
    }
    // The log is offered whatever the check box shows: the user attaches it by hand.
    const QString logFile = *m_logFile;
    // From here to the last check only local copies are used, so both steps run to their end even
    // if the dialog is destroyed meanwhile.
    auto revealing = revealInFileManager(logFile);
    co_await std::move(revealing);
    auto mailing = openSupportEmail(*address, logFile);
    co_await std::move(mailing);
    // accept() is kept for a report that the sender delivered, so this way out rejects.
    if (self && isVisible())
        reject();
}

void SupportReportDialog::setSending(bool sending) {
    m_sending = sending;
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* widget : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_email),
                            static_cast<QWidget*>(m_comments), static_cast<QWidget*>(acceptButton()),
                            static_cast<QWidget*>(cancelButton()), static_cast<QWidget*>(m_mailApp)})
        widget->setEnabled(!sending);
    // Handled apart from the others because it must stay disabled after a send when there is no
    // log.
    m_attach->setEnabled(m_logFile.has_value() && !sending);
    acceptButton()->setText(sending ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    if (sending) {
        m_spinner.start();
        // Draws the first frame at once instead of after the first timer interval.
        turnSpinner();
    } else {
        m_spinner.stop();
        acceptButton()->setIcon(artwork::icon(QStringLiteral("send")));
    }
}

// An empty optional hides both the message and the mail button. The height is fitted again because
// the wrapped message changes it.
void SupportReportDialog::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
    m_mailApp->setVisible(m_errorMessage.has_value() && m_logFile.has_value());
    fitToContent();
}

// As tall as the form where the screen allows; the form scrolls beyond that.
void SupportReportDialog::fitToContent() {
    QWidget* form = m_scroll->widget();
    const int wanted =
        form->hasHeightForWidth() ? form->heightForWidth(formWidth) : form->sizeHint().height();
    const QScreen* shown = screen();
    const int room = shown ? shown->availableGeometry().height() - 220 : wanted;
    // The 220 pixels are kept for what surrounds the form. With 1040 available the limit is 820: a
    // form of 600 gets 600, one of 900 gets 820 and scrolls. The limit never falls below 160,
    // which also keeps the upper bound of the clamp above the lower one on a tiny screen.
    m_scroll->setMinimumHeight(std::clamp(wanted, 0, std::max(room, 160)));
    adjustSize();
}

// A small turning arc in place of the send icon while a report is on its way.
void SupportReportDialog::turnSpinner() {
    // Eight degrees every 16 ms make a full turn in 45 ticks, about 0.7 seconds.
    m_spinnerAngle = (m_spinnerAngle + 8) % 360;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 32 by 32
    // while the arc is still laid out in 16 by 16.
    QPixmap frame(QSize(16, 16) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(screen_style::mutedText(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise, so the negated start turns
    // the arc clockwise. It spans 270 degrees and leaves a quarter open.
    painter.drawArc(QRectF(2, 2, 12, 12), -m_spinnerAngle * 16, 270 * 16);
    painter.end();
    acceptButton()->setIcon(QIcon(frame));
}
