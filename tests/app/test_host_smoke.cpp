#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// The real executable starts headless on a fresh home, stays up, and writes no data file
// until something changes.
class HostSmokeTest : public QObject {
    Q_OBJECT
private:
    // Starts the real executable and ends it once it has cleaned up after earlier writes.
    static void startAndCleanUp(const QString& leftover) {
        QProcess quillory;
        quillory.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        quillory.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quillory.start(testing::binary("quillory"), {});
        QVERIFY(quillory.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(leftover), 20000);
        quillory.terminate();
        QVERIFY(quillory.waitForFinished(10000));
    }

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

    // The clean-up after a killed save took any "quillory_scripts.json." + six letters or digits
    // for its own temporary file, so a user's copy named ".copy01" vanished at start-up.
    void userCopiesBesideTheDataFilesSurviveStarts() {
        testing::TemporaryHome home;
        const QDir documents(home.documents());
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        const auto make = [&](const QString& name) {
            QVERIFY(testing::writeFile(documents.filePath(name), "[]"));
            QFile file(documents.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        };
        const QStringList copies{"quillory_scripts.json.backup", "quillory_scripts.json.before",
                                 "quillory_scripts.json.copy01", "quillory_settings.json.backup",
                                 "quillory_settings.json.copy01"};
        for (const QString& name : copies)
            make(name);
        for (int start = 1; start <= 3; ++start) {
            // A write killed half-way, which the start removes.
            const QString leftover = documents.filePath("quillory_scripts.json.ql-writing");
            make("quillory_scripts.json.ql-writing");
            startAndCleanUp(leftover);
            for (const QString& name : copies)
                QVERIFY2(documents.exists(name),
                         qPrintable(QString("%1 gone after start %2").arg(name).arg(start)));
        }
    }
};

QTEST_GUILESS_MAIN(HostSmokeTest)
#include "test_host_smoke.moc"
