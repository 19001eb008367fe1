#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// The real executable starts headless on a fresh home, stays up, and writes no data file
// until something changes.
class HostSmokeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithDefaultsAndWritesNothing() {
        testing::TemporaryHome home;
        QProcess quillory;
        quillory.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        quillory.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quillory.start(testing::binary("quillory"), {});
        QVERIFY(quillory.waitForStarted());
        QVERIFY2(!quillory.waitForFinished(3000), "quillory exited on its own");
        QVERIFY(QDir(home.documents()).entryList(QDir::Files).isEmpty());
        quillory.terminate();
        QVERIFY(quillory.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(HostSmokeTest)
#include "test_host_smoke.moc"
