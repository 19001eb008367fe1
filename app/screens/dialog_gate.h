#pragma once

#include <QCoroTask>
#include <QObject>

class QWidget;

// Whether a dialog the user did not open just now (an update offer) may open over a window: not
// while the window shows the prompter, which may be in front of an audience. The window keeps it
// open or shut as its screens change; whoever would open such a dialog waits for it.
class DialogGate : public QObject {
    Q_OBJECT
public:
    explicit DialogGate(QWidget* window);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The gate of the context or of the nearest widget around it that has one, if any.
    static DialogGate* of(QWidget* context);
    // Completes once the context's gate is open: at once when it is or when there is none, and
    // when the gate goes away with its window. It goes on from the event loop, after the
    // screen change that opened the gate is complete.
    static QCoro::Task<> untilOpen(QWidget* context);

Q_SIGNALS:
    void opened();

private:
    bool m_open = true;
};
