/*
 * Keeps an open or shut flag for a window and lets coroutines wait on it. setOpen() signals only a
 * change from shut to open; untilOpen() finds the gate by walking up the parents and sleeps until
 * that signal or the gate's destruction.
 */
#include "dialog_gate.h"

#include "common/async.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

DialogGate::DialogGate(QWidget* window) : QObject(window) {}

void DialogGate::setOpen(bool open) {
    const bool opening = open && !m_open;
    m_open = open;
    if (opening)
        Q_EMIT opened();
}

DialogGate* DialogGate::of(QWidget* context) {
    for (QWidget* widget = context; widget; widget = widget->parentWidget())
        if (auto* gate = widget->findChild<DialogGate*>(QString(), Qt::FindDirectChildrenOnly))
            return gate;
    return nullptr;
}

QCoro::Task<> DialogGate::untilOpen(QWidget* context) {
    const QPointer<DialogGate> gate(of(context));
    // Checked again after each wake-up, because the gate may have shut before the timer fired.
    while (gate && !gate->isOpen()) {
        QTimer resume;
        resume.setSingleShot(true);
        connect(gate, &DialogGate::opened, &resume, [&resume] { resume.start(0); });
        connect(gate, &QObject::destroyed, &resume, [&resume] { resume.start(0); });
        co_await timerFired(resume);
    }
}
