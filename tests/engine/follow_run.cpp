/*
 * Starts quillory-follow as a child process, waits for it and collects its exit code, output and
 * errors for the tests.
 */
#include "follow_run.h"

#include "test_support.h"

#include <QJsonDocument>
#include <QProcess>

#include <sys/prctl.h>

#include <csignal>

QList<QJsonObject> FollowRun::entries() const {
    QList<QJsonObject> objects;
    // A line that is not a JSON object yields an empty object, so indexes stay equal to those in
    // lines.
    for (const QString& line : lines)
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

FollowRun runFollow(const QStringList& arguments, int waitMs) {
    QProcess process;
    // Has the kernel end the child if the test process dies first.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(testing::binary(QStringLiteral("quillory-follow")), arguments);
    if (!process.waitForFinished(waitMs))
        process.kill();
    FollowRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}
