/*
 * Plays two recorded sentences into a virtual microphone and passes once the engine's position has
 * gone beyond the start of the last one. The set-up starts the device and makes m_mic, and the
 * whole test is skipped where PulseAudio cannot start. Server, capture and tracker all run before
 * the player does, so the first words are not lost. Afterwards they are stopped from the tracker
 * down to the microphone, and the results are compared last.
 */
#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "audio/whisper_tracker.h"
#include "common/child_process.h"
#include "engine/align.h"
#include "pcm_audio.h"
#include "speech_service.h"
#include "test_support.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString virtualMic = QStringLiteral("quillory_mic");
const QString chapter = QStringLiteral("speech/ljspeech_LJ001_printing_en/");

QCoro::Task<bool> virtualMicListed(MicSource& mic) {
    const QList<InputDeviceInfo> devices = co_await mic.listDevices();
    co_return std::any_of(devices.begin(), devices.end(),
                          [](const InputDeviceInfo& device) { return device.id == virtualMic; });
}

} // namespace

// Real read speech played into the virtual microphone, captured through Qt Multimedia and
// followed by the speech tracker over the real speech server, as in the prompter.
class LiveTrackingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void engineReachesTheLastSentence();

private:
    // Stays null when initTestCase skips or fails; Qt Test then runs no test function that would
    // use it.
    std::unique_ptr<RecordMicSource> m_mic;
};

void LiveTrackingTest::initTestCase() {
    qputenv("QL_WHISPER_DIR", testing::binary("whisper").toUtf8());
    QProcess starter;
    starter.start(QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic"), {"start"});
    // waitForFinished is false for a script that cannot be run as well as for one still busy after
    // 30 s, so the exit code is read only from a finished process.
    const bool started = starter.waitForFinished(30000) && starter.exitCode() == 0;
    if (!started)
        QSKIP(qPrintable("PulseAudio cannot start, so there is no virtual microphone: " +
                         QString::fromUtf8(starter.readAllStandardError())));
    m_mic = std::make_unique<RecordMicSource>(std::make_unique<QtAudioRecorder>());
    QVERIFY2(testing::await(virtualMicListed(*m_mic)), "PulseAudio runs but Qt does not list quillory_mic");
}

void LiveTrackingTest::engineReachesTheLastSentence() {
    QString script;
    QByteArray speech;
    for (const char* clip : {"LJ001-0002", "LJ001-0003"}) {
        script +=
            QString::fromUtf8(testing::readFile(testing::fixture(chapter + clip + QStringLiteral(".txt"))))
                .trimmed() +
            "\n";
        // Text and sound are appended in the same pass, so the script has its sentences in the
        // order in which they are played.
        speech += readWavPcm(testing::fixture(chapter + clip + QStringLiteral(".wav")));
    }
    QTemporaryDir temp;
    const QString played = temp.filePath("played.wav");
    writeWavFile(played, speech);
    Engine engine(script);

    const std::shared_ptr<WhisperTranscriber> server = testing::await(startSpeechServer("base.en"));
    const std::shared_ptr<PcmStream> audio = testing::await(m_mic->capturePcm(virtualMic));
    QStringList log;
    int failures = 0;
    // The callbacks hold references to log and failures, which are therefore declared before the
    // tracker and outlive it.
    WhisperTracker tracker(
        "base.en", engine, [] {}, [&](std::exception_ptr) { ++failures; },
        [&](const QString& tag, const QString& text) { log.append(tag + ": " + text); },
        [](qint64, std::optional<VoiceCommand>) {}, audio, server,
        [](QString model) -> QCoro::Task<std::shared_ptr<Transcriber>> {
            // A Task of one pointer type is not a Task of another, so the server is awaited here
            // and its pointer converted to the base class before it is returned.
            QCoro::Task<std::shared_ptr<WhisperTranscriber>> starting = startSpeechServer(model);
            std::shared_ptr<Transcriber> started = co_await std::move(starting);
            co_return started;
        },
        stopReplacedServer);
    tracker.start();
    QProcess player;
    testing::await(startChildProcess(player, "paplay", {"--device=quillory_speaker", played}));

    // The reading lasts 12 s; a busy machine may need a while longer for the last windows.
    const qint64 lastSentence = engine.sentenceStarts().last();
    // A failure ends the wait too, so a broken run does not use up the 90 s; the two checks after
    // the clean-up tell which of the two ended it.
    QTRY_VERIFY2_WITH_TIMEOUT(engine.position() > lastSentence || failures > 0, qPrintable(log.join('\n')),
                              90000);
    testing::await(tracker.stop());
    // The tracker can start another server through the callback above, so the one to stop is asked
    // of it and not taken from the local variable.
    testing::await(tracker.server()->stop());
    testing::await(m_mic->stop());
    player.kill();
    player.waitForFinished();
    QCOMPARE(failures, 0);
    QVERIFY2(engine.position() > lastSentence, qPrintable(log.join('\n')));
}

QTEST_GUILESS_MAIN(LiveTrackingTest)
#include "test_live_tracking.moc"
