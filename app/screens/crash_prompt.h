#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Shows the crash reporter's question over the application window: "Something went wrong", with
// "Send report…" opening the support report for the crash log. It registers itself as the
// reporter's prompt for as long as it lives, a child of the window.
class CrashPrompt : public QObject {
    Q_OBJECT
public:
    explicit CrashPrompt(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _ask(QString error, QString crashLog, QString opening);
    // The window while it is shown; none before it is first shown and after it is gone.
    QWidget* _shownWindow() const;

    QPointer<QWidget> m_window;
};
