/*
 * Offers a new release and carries the update through, with the dialog's look governed by one
 * phase. The action button starts _startUpdate(), which moves from prompt through downloading and
 * installing to ready, or to error when the performer throws; when the platform does the install,
 * it closes the dialog right after the handover. setPhase() shows the widgets that belong to a
 * phase, and closable() decides from it whether the user may leave. finish() records the answer
 * that run() hands to its caller.
 */
#include "update_dialog.h"

#include "common/async.h"
#include "screen_dialog.h"
#include "screen_style.h"
#include "updater/update_performer.h"
#include "updater/update_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int bodyWidth = 420;
constexpr int progressSteps = 1000;

// WindowText is the palette role in which a label draws its text; the rest of the palette is kept.
void _colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Bundles widgets so that setPhase() can show or hide them together. Without margins a group lines
// up with its neighbours.
QWidget* _group(QWidget* parent, QBoxLayout* layout) {
    auto* group = new QWidget(parent);
    group->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    return group;
}

} // namespace

UpdateDialog::UpdateDialog(ReleaseInfo release, QString currentVersion, PlatformRelease platformRelease,
                           std::shared_ptr<UpdatePerformer> performer, bool automatic, QWidget* parent)
    : QDialog(parent), m_release(std::move(release)), m_platformRelease(std::move(platformRelease)),
      m_performer(std::move(performer)), m_automatic(automatic) {
    QVBoxLayout* layout = frameDialog(this, QStringLiteral("Update available — ") + m_release.version);
    layout->addWidget(createBody(currentVersion));
    layout->addWidget(createButtons());
    // The window follows its content, growing and shrinking as setPhase() shows and hides groups.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Must come last: it touches widgets made by both createBody() and createButtons().
    setPhase(Phase::prompt);
}

// The parent must already have a layout, as the widgets from _group() do. Plain text keeps markup
// in the release notes from being interpreted.
QLabel* UpdateDialog::addLine(QWidget* parent, const QString& text) {
    auto* line = new QLabel(text, parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    parent->layout()->addWidget(line);
    return line;
}

QWidget* UpdateDialog::createBody(const QString& currentVersion) {
    auto* body = _group(this, new QVBoxLayout);
    body->setFixedWidth(bodyWidth);
    body->layout()->setSpacing(12);
    _colour(addLine(body, QStringLiteral("You are running ") + currentVersion + u'.'),
            screen_style::mutedText());
    if (!m_release.notes.isEmpty())
        addLine(body, m_release.notes)->setObjectName(QStringLiteral("notes"));

    m_promptLines = _group(body, new QVBoxLayout);
    addLine(
        m_promptLines,
        m_performer->installsInApp()
            ? QStringLiteral("The installer downloads here, is verified against the published checksum, then "
                             "runs. The app closes for the install; your scripts and settings are kept.")
            : QStringLiteral("Your platform handles the install — this opens the download page."));
    body->layout()->addWidget(m_promptLines);

    m_downloadLines = _group(body, new QVBoxLayout);
    m_progressBar = new QProgressBar(m_downloadLines);
    m_progressBar->setTextVisible(false);
    m_downloadLines->layout()->addWidget(m_progressBar);
    m_progressText = addLine(m_downloadLines, {});
    m_progressBytes = addLine(m_downloadLines, {});
    screen_style::makeCaption(m_progressBytes);
    body->layout()->addWidget(m_downloadLines);

    m_installingLine = addLine(body, QStringLiteral("Starting the installer…"));
    m_readyLine = addLine(body, QStringLiteral("Installer launched — the app will close."));
    _colour(m_readyLine, screen_style::successText());

    m_errorLines = _group(body, new QVBoxLayout);
    m_errorText = addLine(m_errorLines, {});
    _colour(m_errorText, screen_style::errorText());
    _colour(
        addLine(m_errorLines, QStringLiteral("You can download the new version from the website instead.")),
        screen_style::mutedText());
    body->layout()->addWidget(m_errorLines);
    return body;
}

QWidget* UpdateDialog::createButtons() {
    auto* row = _group(this, new QHBoxLayout);
    // The cast holds because the group was given a QHBoxLayout just above.
    auto* buttons = static_cast<QHBoxLayout*>(row->layout());
    buttons->addStretch(1);
    const auto button = [](QWidget* group, const QString& label) {
        auto* button = new QPushButton(label, group);
        // Leaves Enter to the one button that setPhase() makes the default, whichever has the
        // focus.
        button->setAutoDefault(false);
        group->layout()->addWidget(button);
        return button;
    };

    m_promptButtons = _group(row, new QHBoxLayout);
    // Skipping is offered only when the dialog was created as automatic.
    if (m_automatic) {
        auto* skip = button(m_promptButtons, QStringLiteral("Skip this version"));
        skip->setFlat(true);
        screen_style::makeMuted(skip);
        connect(skip, &QPushButton::clicked, this, [this] { finish(UpdateDialogResult::skipped); });
    }
    auto* later = button(m_promptButtons, QStringLiteral("Not now"));
    later->setFlat(true);
    m_action = button(m_promptButtons, m_performer->actionLabel());
    screen_style::makeFilled(m_action);
    connect(later, &QPushButton::clicked, this, [this] { finish(UpdateDialogResult::later); });
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Keeps a double click from starting two updates. It is not enabled again, since no path
        // leads back to the prompt phase.
        m_action->setEnabled(false);
        startDetached(_startUpdate());
    });
    buttons->addWidget(m_promptButtons);

    m_errorButtons = _group(row, new QHBoxLayout);
    auto* close = button(m_errorButtons, QStringLiteral("Close"));
    close->setFlat(true);
    m_website = button(m_errorButtons, QStringLiteral("Open website"));
    screen_style::makeFilled(m_website);
    connect(close, &QPushButton::clicked, this, [this] { finish(UpdateDialogResult::failed); });
    connect(m_website, &QPushButton::clicked, this, &UpdateDialog::_openWebsite);
    buttons->addWidget(m_errorButtons);
    return row;
}

// Visibility is derived from the phase alone, so a phase can follow any other. Without a message
// of its own, an error reads "Update failed."
void UpdateDialog::setPhase(Phase phase) {
    m_phase = phase;
    m_promptLines->setVisible(phase == Phase::prompt);
    m_downloadLines->setVisible(phase == Phase::downloading);
    m_installingLine->setVisible(phase == Phase::installing);
    m_readyLine->setVisible(phase == Phase::ready);
    m_errorLines->setVisible(phase == Phase::error);
    m_errorText->setText(m_errorMessage.value_or(QStringLiteral("Update failed.")));
    m_promptButtons->setVisible(phase == Phase::prompt);
    m_errorButtons->setVisible(phase == Phase::error);
    (phase == Phase::error ? m_website : m_action)->setDefault(true);
    showProgress(m_progress);
}

// A range of 0 to 0 turns the bar into a busy indicator until the first real progress. After that
// a fraction of 0.5 puts it at 500 of 1000 steps and the text at 50%.
void UpdateDialog::showProgress(double fraction) {
    m_progress = fraction;
    if (fraction <= 0)
        m_progressBar->setRange(0, 0);
    else {
        m_progressBar->setRange(0, progressSteps);
        m_progressBar->setValue(int(std::lround(fraction * progressSteps)));
    }
    m_progressText->setText(QStringLiteral("Downloading… %1%").arg(std::lround(fraction * 100)));
    // The amount downloaded is worked out from the fraction, not counted, so without a known total
    // or any progress the line is hidden.
    const bool sizeKnown = m_platformRelease.bytes && *m_platformRelease.bytes > 0 && fraction > 0;
    m_progressBytes->setVisible(sizeKnown);
    if (sizeKnown) {
        const QLocale locale;
        const qint64 total = *m_platformRelease.bytes;
        m_progressBytes->setText(
            QStringLiteral("%1 of %2")
                .arg(locale.formattedDataSize(qint64(fraction * double(total)), 1,
                                              QLocale::DataSizeTraditionalFormat),
                     locale.formattedDataSize(total, 1, QLocale::DataSizeTraditionalFormat)));
    }
}

// The result must be set before accept(), whose finished signal wakes run() to read it.
void UpdateDialog::finish(UpdateDialogResult result) {
    m_result = result;
    accept();
}

bool UpdateDialog::closable() const {
    return m_phase == Phase::prompt || m_phase == Phase::error;
}

// Escape arrives here and the window's close button in closeEvent(), so both ask closable().
// finish() goes through accept() and is not held back.
void UpdateDialog::reject() {
    if (closable())
        QDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (closable())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// On quitting, done() is called directly because reject() would refuse while downloading,
// installing or ready. The wait then ends in those phases too.
QCoro::Task<std::optional<UpdateDialogResult>> UpdateDialog::run() {
    QPointer<UpdateDialog> self(this);
    // Closing the program closes the dialog too, so whoever waits for it hears the end.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { QDialog::done(QDialog::Rejected); });
    open();
    co_await qCoro(this, &QDialog::finished);
    if (!self)
        co_return std::nullopt;
    // Copied out before the deletion is scheduled. deleteLater() leaves that to the event loop,
    // since the dialog may still be inside its finished signal.
    const std::optional<UpdateDialogResult> result = self->m_result;
    self->deleteLater();
    co_return result;
}

QCoro::Task<> UpdateDialog::_startUpdate() {
    QPointer<UpdateDialog> self(this);
    // Local copies keep the performer and the release data alive to the end, even when the dialog
    // is destroyed during the wait.
    const std::shared_ptr<UpdatePerformer> performer = m_performer;
    const PlatformRelease platformRelease = m_platformRelease;
    std::optional<QString> message;
    try {
        // The platform takes over here, so there are no progress phases. An exception still leads
        // to the error phase below.
        if (!performer->installsInApp()) {
            auto handingOver = performer->perform(platformRelease);
            co_await std::move(handingOver);
            if (self)
                self->finish(UpdateDialogResult::updated);
            co_return;
        }
        // Reset before setPhase(), which draws the bar from m_progress.
        m_progress = 0;
        setPhase(Phase::downloading);
        // The download's last report of 1 ends it: what follows is the check and the start of
        // the installer.
        auto performing = performer->perform(platformRelease, [self](double fraction) {
            // Reports that arrive after the download phase are dropped, so a second report of 1
            // cannot set the dialog back from ready to installing.
            if (!self || self->m_phase != Phase::downloading)
                return;
            self->showProgress(fraction);
            if (fraction >= 1)
                self->setPhase(Phase::installing);
        });
        co_await std::move(performing);
        if (self)
            self->setPhase(Phase::ready);
        co_return;
    } catch (const UpdateException& error) {
        message = error.message();
    } catch (const std::exception& error) {
        // Only the text of an UpdateException is meant for the user; here the message stays empty
        // and the detail goes to the log.
        qWarning("update failed: %s", error.what());
    } catch (...) {
        // Whatever it was, the dialog must reach its error phase: it cannot be closed before.
        qWarning("update failed with an error that is not a standard exception");
    }
    if (self) {
        // Set before setPhase(), which copies it into the error label.
        self->m_errorMessage = message;
        self->setPhase(Phase::error);
    }
}

// The dialog stays open in its error phase; Close then ends it with the failed result.
void UpdateDialog::_openWebsite() {
    QDesktopServices::openUrl(websiteBaseUrl());
}
