#include "child_process.h"

#include "async.h"

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>

#include <stdexcept>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

QCoro::Task<> startChildProcess(QProcess& process, const QString& program, const QStringList& arguments) {
#ifdef Q_OS_LINUX
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process.start(program, arguments);
    if (process.state() == QProcess::Starting) {
        // Awaited through a promise: QCoro's own signal awaiter binds QProcess's private
        // signal tag to a null reference, which the undefined-behaviour sanitizer rejects.
        QPromise<void> settled;
        settled.start();
        QFuture<void> done = settled.future();
        const QMetaObject::Connection connection =
            QObject::connect(&process, &QProcess::stateChanged, [&settled](QProcess::ProcessState state) {
                if (state != QProcess::Starting && !settled.future().isFinished())
                    settled.finish();
            });
        co_await done;
        QObject::disconnect(connection);
    }
    if (process.error() == QProcess::FailedToStart)
        throw std::runtime_error(
            QStringLiteral("%1 could not be started: %2").arg(program, process.errorString()).toStdString());
}

QCoro::Task<bool> waitForChildExit(QProcess& process, std::chrono::milliseconds timeout) {
    if (process.state() == QProcess::NotRunning)
        co_return true;
    // Not QCoro's wait for the finished signal: that queues the exit, and when its time-out comes
    // first the queued exit still arrives later and resumes a wait that is gone. Here the exit,
    // received directly, only cuts the timer short.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &timer, [&timer] { timer.start(0); });
    timer.start(timeout);
    co_await timerFired(timer);
    co_return process.state() == QProcess::NotRunning;
}
