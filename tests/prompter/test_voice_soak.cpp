/*
 * Checks the speech tools, the built speech server and the virtual microphone in turn, skipping
 * the test at the first that is not there. One set of options then goes to the soak run, and the
 * test judges the reading only from the figures that come back.
 */
#include "test_support.h"
#include "voice_soak.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The short voice soak: a reading through the virtual microphone over the real speech stand-in,
// with the speech server killed, the microphone removed and returned and a silence of 30 s.
class TestVoiceSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void briefSoakHoldsTheTextAndRecovers();
};

void TestVoiceSoak::briefSoakHoldsTheTextAndRecovers() {
    for (const char* tool : {"espeak-ng", "paplay", "pactl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    const QString speechDir = testing::binary("whisper");
    if (!QFileInfo::exists(speechDir + "/whisper-server"))
        QSKIP("the speech server is not built");
    const QString virtualMic = QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic");
    QProcess starter;
    starter.start(virtualMic, {"start"});
    // False comes back when the script cannot be launched as well as when it takes over 30 s, so
    // the exit code counts only for a script that ended.
    if (!starter.waitForFinished(30000) || starter.exitCode() != 0)
        QSKIP(qPrintable("PulseAudio cannot start, so there is no virtual microphone: " +
                         QString::fromUtf8(starter.readAllStandardError())));
    // Declared in the test's own scope, so the folder outlasts the awaited run and is removed on
    // return.
    QTemporaryDir work;
    voiceSoak::Options options;
    options.plan = voiceSoak::Plan::brief();
    options.speechDir = speechDir;
    options.virtualMicScript = virtualMic;
    options.workDir = work.path();
    options.scriptWords = 1500;
    options.longRecording = false;
    options.progressSeconds = 0;
    const voiceSoak::Figures figures = testing::await(voiceSoak::run(options));
    qInfo().noquote() << figures.report();
    QVERIFY2(figures.passed(), qPrintable(figures.report()));
    // One recovery for the killed server, one for the returned microphone.
    QCOMPARE(figures.recoveries.size(), 2);
    QCOMPARE(figures.movedInSilence, 0);
    QVERIFY(figures.finalPosition > 100);
}

QTEST_GUILESS_MAIN(TestVoiceSoak)
#include "test_voice_soak.moc"
