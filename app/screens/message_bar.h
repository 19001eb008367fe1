#pragma once

#include <QLabel>
#include <QTimer>

// A transient message at the bottom of its parent that goes away by itself.
class MessageBar : public QLabel {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent);

    // Shows the text for five seconds, or for the given time.
    void showMessage(const QString& text, int shownMs = 5000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer m_hideTimer;
};
