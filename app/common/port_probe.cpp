#include "port_probe.h"

#include "async.h"

#include <QTcpSocket>
#include <QTimer>

QCoro::Task<bool> isLoopbackPortServed(quint16 port, std::chrono::milliseconds timeout) {
    // Not QCoro's connectToHost: it waits for the connected signal alone, so a refusal takes the
    // whole time-out, and it queues that signal, so one sent in the turn in which the time-out
    // fires still arrives after the wait is gone. Here the socket's answer, received directly,
    // only cuts the timer short.
    QTcpSocket probe;
    QTimer timer;
    timer.setSingleShot(true);
    const auto answered = [&timer] { timer.start(0); };
    QObject::connect(&probe, &QAbstractSocket::connected, &timer, answered);
    QObject::connect(&probe, &QAbstractSocket::errorOccurred, &timer, answered);
    timer.start(timeout);
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadOnly);
    co_await timerFired(timer);
    co_return probe.state() == QAbstractSocket::ConnectedState ||
        probe.error() != QAbstractSocket::ConnectionRefusedError;
}
