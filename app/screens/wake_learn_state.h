#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

class AppState;
class WakeEnrollment;

// What the wake-word learning panel shows and does: runs an enrollment over the shared
// microphone, adds what each model heard to the learned variants (never removing any), clears
// them, and keeps the last status line. A panel that goes away abandons a running enrollment,
// which ends its recording and server at once and stores nothing.
class WakeLearnPanelState : public QObject {
    Q_OBJECT
public:
    explicit WakeLearnPanelState(AppState& app, QObject* parent = nullptr);
    ~WakeLearnPanelState() override;

    void learn();
    void clear();

    bool busy() const { return m_busy; }
    const QString& status() const { return m_status; }
    // Every stored variant under every model.
    int variantCount() const;
    // One line per stored variant: model + ": " + the variant in double quotes.
    QStringList variantLines() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _learn();
    QCoro::Task<> _clear();
    void _showStatus(const QString& status);

    AppState& m_app;
    bool m_busy = false;
    QString m_status;
    WakeEnrollment* m_enrollment = nullptr;
};
