#include "audio/qt_audio_recorder.h"
#include "test_support.h"
#include "virtual_mic.h"

#include <QPointer>
#include <QTest>

#include <functional>
#include <optional>

// Ending a recording runs nothing else of the program. Qt's PulseAudio input runs the event
// loop while it is destroyed; from inside the caller that ended the recording, that once let
// the prompter screen be deleted under its run while the run was falling back to the simulated
// reader.
class QtAudioRecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void endingARecordingRunsNothingElse_data();
    void endingARecordingRunsNothingElse();
};

using EndRecording = std::function<void(std::optional<QtAudioRecorder>&, PcmStream&)>;
Q_DECLARE_METATYPE(EndRecording)

void QtAudioRecorderTest::initTestCase() {
    if (const QString failure = testing::startVirtualMic(); !failure.isEmpty())
        QSKIP(qPrintable(failure));
}

void QtAudioRecorderTest::endingARecordingRunsNothingElse_data() {
    QTest::addColumn<EndRecording>("end");
    QTest::newRow("the listener cancels")
        << EndRecording([](std::optional<QtAudioRecorder>&, PcmStream& stream) { stream.cancel(); });
    QTest::newRow("the recorder stops") << EndRecording(
        [](std::optional<QtAudioRecorder>& recorder, PcmStream&) { testing::await(recorder->stop()); });
    QTest::newRow("the recorder is destroyed")
        << EndRecording([](std::optional<QtAudioRecorder>& recorder, PcmStream&) { recorder.reset(); });
}

void QtAudioRecorderTest::endingARecordingRunsNothingElse() {
    QFETCH(EndRecording, end);
    std::optional<QtAudioRecorder> recorder;
    recorder.emplace();
    RecordConfig config;
    config.deviceId = testing::virtualMicId();
    const std::shared_ptr<PcmStream> stream = testing::await(recorder->startStream(config));

    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);
    QPointer<QObject> deletedLater(new QObject);
    deletedLater->deleteLater();

    end(recorder, *stream);
    QVERIFY(!queuedCallRan);
    QVERIFY(deletedLater);

    QTRY_VERIFY(queuedCallRan);
    QTRY_VERIFY(!deletedLater);
}

QTEST_MAIN(QtAudioRecorderTest)
#include "test_qt_audio_recorder.moc"
