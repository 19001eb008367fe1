#include "child_process.h"

#include <QCoroSignal>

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
    while (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged);
    if (process.error() == QProcess::FailedToStart)
        throw std::runtime_error(
            QStringLiteral("%1 could not be started: %2").arg(program, process.errorString()).toStdString());
}
