#pragma once

#include "updater/release_info.h"

#include <QCoroTask>
#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class UpdatePerformer;

// The ways the update dialog closes.
enum class UpdateDialogResult { updated, later, skipped, failed };

// Offers a newer release and, when the user accepts, runs the platform's performer with its
// progress: prompt, then downloading and installing, then ready or error. Once the update has
// started the dialog cannot be closed until it fails.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class Phase { prompt, downloading, installing, ready, error };
    Q_ENUM(Phase)

    UpdateDialog(ReleaseInfo release, QString currentVersion, PlatformRelease platformRelease,
                 std::shared_ptr<UpdatePerformer> performer, bool automatic, QWidget* parent);

    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }

    // Shows the dialog without blocking the event loop and completes when it closes, with the
    // way it closed or none when it was closed otherwise (Escape at the prompt). The dialog
    // deletes itself afterwards.
    QCoro::Task<std::optional<UpdateDialogResult>> run();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createBody(const QString& currentVersion);
    QWidget* createButtons();
    QLabel* addLine(QWidget* parent, const QString& text);
    void setPhase(Phase phase);
    void showProgress(double fraction);
    void finish(UpdateDialogResult result);
    bool closable() const;

    QCoro::Task<> _startUpdate();
    void _openWebsite();

    ReleaseInfo m_release;
    PlatformRelease m_platformRelease;
    std::shared_ptr<UpdatePerformer> m_performer;
    bool m_automatic;
    Phase m_phase = Phase::prompt;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
    std::optional<UpdateDialogResult> m_result;

    QWidget* m_promptLines = nullptr;
    QWidget* m_downloadLines = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_progressBytes = nullptr;
    QLabel* m_installingLine = nullptr;
    QLabel* m_readyLine = nullptr;
    QWidget* m_errorLines = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_promptButtons = nullptr;
    QWidget* m_errorButtons = nullptr;
    // The filled button of each phase that has one; Enter presses the one shown.
    QPushButton* m_action = nullptr;
    QPushButton* m_website = nullptr;
};
