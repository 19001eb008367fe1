#include "child_process.h"

#include <QCoroFuture>
#include <QPromise>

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
