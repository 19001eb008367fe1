/*
 * Checks which exception and which sentence a microphone failure leads to. Two tests run tables of
 * plain values through micOpenError and microphoneConsentDenied and need no sound device. The
 * third drives a QtAudioRecorder on the virtual microphone, first with a format it must refuse and
 * then with the default one. The described helper turns an exception pointer into a flag and a
 * text, so that a table row can state both.
 */
#include "audio/mic_open_error.h"
#include "audio/mic_permission_exception.h"
#include "audio/qt_audio_recorder.h"
#include "test_support.h"

#include <QProcess>
#include <QTest>

#include <stdexcept>

namespace {

const QString virtualMic = QStringLiteral("quillory_mic");

// The text of a failure, and whether it is the permission exception.
std::pair<bool, QString> described(std::exception_ptr error) {
    // The error must not be null, as rethrowing a null pointer is undefined. Handlers are tried in
    // order, so the general one gets only what is not a MicPermissionException.
    try {
        std::rethrow_exception(error);
    } catch (const MicPermissionException& refused) {
        return {true, QString::fromUtf8(refused.what())};
    } catch (const std::exception& failure) {
        return {false, QString::fromUtf8(failure.what())};
    }
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row.
class MicOpenErrorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyADenialIsAPermissionError_data();
    void onlyADenialIsAPermissionError();
    void consentStoreDenials_data();
    void consentStoreDenials();
    void formatCheckedBeforeOpening();
};

void MicOpenErrorTest::onlyADenialIsAPermissionError_data() {
    QTest::addColumn<bool>("denied");
    QTest::addColumn<bool>("deviceFound");
    QTest::addColumn<bool>("formatSupported");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("permission");
    QTest::addColumn<QString>("message");

    // Taken from the exception class itself, so the rows for a denial check that this text is
    // chosen, not how it is worded; the other sentences are spelled out.
    const QString denied = MicPermissionException::message();
    const QString openFailed =
        "The microphone could not be opened — another program may be using it, or it was unplugged.";
    // The first three rows differ in what else seems wrong and expect the same result: a denial
    // wins over a missing device and over an unsupported format.
    QTest::newRow("denied: the open fails")
        << true << true << true << 16000 << 1 << int(QAudio::OpenError) << true << denied;
    QTest::newRow("denied: shows as no device")
        << true << false << false << 16000 << 1 << int(QAudio::OpenError) << true << denied;
    QTest::newRow("denied: shows as an unsupported format")
        << true << true << false << 16000 << 1 << int(QAudio::OpenError) << true << denied;
    QTest::newRow("busy or unplugged")
        << false << true << true << 16000 << 1 << int(QAudio::OpenError) << false << openFailed;
    // An open that failed without an error code gets the same sentence as OpenError, so the user
    // is never left with an empty message.
    QTest::newRow("no word from the input")
        << false << true << true << 16000 << 1 << int(QAudio::NoError) << false << openFailed;
    // The format counts as unsupported here too, but the missing device is the cause to report, so
    // it has to be checked before the format.
    QTest::newRow("no input device") << false << false << false << 16000 << 1 << int(QAudio::OpenError)
                                     << false << "No microphone was found — connect one and try again.";
    QTest::newRow("cannot record 16 kHz mono")
        << false << true << false << 16000 << 1 << int(QAudio::OpenError) << false
        << "The microphone cannot record 16 kHz mono sound — choose another microphone in Settings.";
    // Together with the row above this shows that the sentence is built from the values: 16000 and
    // 1 give "16 kHz mono", 44100 and 2 give "44.1 kHz stereo".
    QTest::newRow("level test: cannot record 44.1 kHz stereo")
        << false << true << false << 44100 << 2 << int(QAudio::OpenError) << false
        << "The microphone cannot record 44.1 kHz stereo sound — choose another microphone in Settings.";
    // In the last three rows access, device and format are all in order, so the error code alone
    // picks the sentence.
    QTest::newRow("read failed") << false << true << true << 16000 << 1 << int(QAudio::IOError) << false
                                 << "Reading from the microphone failed — check that it is still connected.";
    QTest::newRow("stopped delivering")
        << false << true << true << 16000 << 1 << int(QAudio::UnderrunError) << false
        << "The microphone stopped delivering sound — check that it is still connected.";
    QTest::newRow("failed") << false << true << true << 16000 << 1 << int(QAudio::FatalError) << false
                            << "The microphone failed — check that it is connected and try again.";
}

void MicOpenErrorTest::onlyADenialIsAPermissionError() {
    QFETCH(bool, denied);
    QFETCH(bool, deviceFound);
    QFETCH(bool, formatSupported);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(int, error);
    QFETCH(bool, permission);
    QFETCH(QString, message);
    // The table carries the error as an int, so it is cast back here. Type and text are both
    // compared: the right sentence in the wrong exception class still fails.
    const auto [isPermission, text] = described(
        micOpenError({denied, deviceFound, formatSupported, sampleRate, channels, QAudio::Error(error)}));
    QCOMPARE(isPermission, permission);
    QCOMPARE(text, message);
}

void MicOpenErrorTest::consentStoreDenials_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("userApps");
    QTest::addColumn<QString>("desktopApps");
    QTest::addColumn<bool>("denied");
    // A value that is not stored is an empty string and does not count as a denial.
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "" << false;
    QTest::newRow("all allowed") << "Allow"
                                 << "Allow"
                                 << "Allow" << false;
    // Each of the three values is enough to deny on its own, whatever the others hold; this row
    // and the next two set one of them at a time.
    QTest::newRow("microphone off for the device") << "Deny"
                                                   << "Allow"
                                                   << "Allow" << true;
    QTest::newRow("apps may not use it") << "Allow"
                                         << "Deny"
                                         << "" << true;
    QTest::newRow("desktop apps may not use it") << "Allow"
                                                 << "Allow"
                                                 << "Deny" << true;
    // The comparison ignores case, so "deny" counts like "Deny".
    QTest::newRow("written in lower case") << ""
                                           << ""
                                           << "deny" << true;
}

void MicOpenErrorTest::consentStoreDenials() {
    QFETCH(QString, device);
    QFETCH(QString, userApps);
    QFETCH(QString, desktopApps);
    QFETCH(bool, denied);
    QCOMPARE(microphoneConsentDenied(device, userApps, desktopApps), denied);
}

// Through the virtual microphone: a format the input cannot record is refused with its own
// sentence before anything is opened, and the capture format opens.
void MicOpenErrorTest::formatCheckedBeforeOpening() {
    // The device is started here and not in an initTestCase, so that without PulseAudio only this
    // test is skipped and the tables still run.
    QProcess starter;
    starter.start(QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic"), {"start"});
    if (!(starter.waitForFinished(30000) && starter.exitCode() == 0))
        QSKIP(qPrintable("PulseAudio cannot start, so there is no virtual microphone: " +
                         QString::fromUtf8(starter.readAllStandardError())));
    QtAudioRecorder recorder;

    RecordConfig unsupported;
    unsupported.deviceId = virtualMic;
    // The channel count keeps its default, which the expected sentence shows as mono; 1000000 Hz
    // divided by 1000 gives its "1000 kHz".
    unsupported.sampleRate = 1000000;
    try {
        testing::await(recorder.startStream(unsupported));
        QFAIL("a recording at 1 MHz started");
    } catch (const MicPermissionException&) {
        // This handler comes before the one for runtime_error so that a wrongly reported denial
        // fails with a message of its own.
        QFAIL("an unsupported format was reported as denied access");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QString("The microphone cannot record 1000 kHz mono sound — choose another microphone in "
                         "Settings."));
    }
    // A refused start must leave the recorder idle, since the same recorder is used again for the
    // format that works.
    QVERIFY(!testing::await(recorder.isRecording()));

    // Only the device is set: the defaults of RecordConfig are the format that has to open.
    RecordConfig capture;
    capture.deviceId = virtualMic;
    const std::shared_ptr<PcmStream> stream = testing::await(recorder.startStream(capture));
    QVERIFY(testing::await(recorder.isRecording()));
    // Cancelling the stream is enough to end the recording; the recorder's stop() is not called.
    stream->cancel();
    QVERIFY(!testing::await(recorder.isRecording()));
}

QTEST_MAIN(MicOpenErrorTest)
#include "test_mic_open_error.moc"
