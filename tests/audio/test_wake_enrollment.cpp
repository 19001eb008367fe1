#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "audio/wake_enrollment.h"
#include "engine/tokens.h"
#include "fake_mic.h"
#include "test_support.h"
#include "virtual_mic.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString missingInstallation =
    QStringLiteral("Voice backend not found — enrollment needs the whisper-server that ships with the app.");

QCoro::Task<QList<WhisperSetup>> noSetups() {
    co_return QList<WhisperSetup>{};
}

// The co_return after the throw is never reached, but it makes this function a coroutine: the
// exception is kept in the task and comes out where the task is awaited, not at the call. Its text
// differs from the messages the tests expect, so an unwanted server start fails the comparison.
QCoro::Task<std::unique_ptr<WhisperServer>> neverStarted(WhisperSetup) {
    throw std::logic_error("no server may start");
    co_return std::unique_ptr<WhisperServer>{};
}

// Gives the exception's text, or an empty string when the call completes, so comparing with an
// expected message also fails when nothing was thrown.
QString errorText(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class WakeEnrollmentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelLabel_data();
    void modelLabel();
    void defaultSetups_data();
    void defaultSetups();
    void missingInstallationFailsBeforeRecording();
    void refusedMicrophone();
    void learnsWhatEachModelHears();
    void recordingTakenOverIsNotTranscribed();
};

void WakeEnrollmentTest::modelLabel_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");
    QTest::newRow("forward slashes") << "/opt/q/whisper/ggml-base.en.bin"
                                     << "base.en";
    // Backslashes must separate folders on Linux too; otherwise the label would carry the whole
    // Windows path.
    QTest::newRow("backslashes") << R"(C:\Program Files\Quillory\whisper\ggml-tiny.en.bin)"
                                 << "tiny.en";
    // A name without the "ggml-" prefix and ".bin" suffix is kept whole, extension included.
    QTest::newRow("other file name") << "/models/custom-model.gguf"
                                     << "custom-model.gguf";
}

void WakeEnrollmentTest::modelLabel() {
    QFETCH(QString, path);
    QFETCH(QString, label);
    QCOMPARE(WakeEnrollment::modelLabel(path), label);
}

void WakeEnrollmentTest::defaultSetups_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("base only: one setup") << QStringList{"base.en"} << QStringList{"base.en"};
    // The files are written tiny first and expected base first, so the order has to come from the
    // search, not from the order of installation.
    QTest::newRow("both: base first")
        << QStringList{"tiny.en", "base.en"} << QStringList{"base.en", "tiny.en"};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

void WakeEnrollmentTest::defaultSetups() {
    QFETCH(QStringList, installed);
    QFETCH(QStringList, labels);
    QTemporaryDir folder;
    // The "nothing" row leaves the folder quite empty, without even the server program. The
    // program's name is taken from the real binary's path, so it follows the platform's naming.
    if (!installed.isEmpty())
        QVERIFY(testing::writeFile(
            folder.filePath(QFileInfo(testing::binary("whisper/whisper-server")).fileName()), "#!/bin/sh\n"));
    for (const QString& model : installed)
        QVERIFY(testing::writeFile(folder.filePath("ggml-" + model + ".bin"), "model"));
    qputenv("QL_WHISPER_DIR", folder.path().toUtf8());
    const QList<WhisperSetup> setups = testing::await(WakeEnrollment::defaultSetups());
    QStringList found;
    for (const WhisperSetup& setup : setups)
        found.append(WakeEnrollment::modelLabel(setup.modelPath));
    QCOMPARE(found, labels);
}

void WakeEnrollmentTest::missingInstallationFailsBeforeRecording() {
    testing::FakeMic mic;
    WakeEnrollment enrollment(mic, noSetups, neverStarted);
    QStringList statuses;
    const QString error = errorText([&] {
        testing::await(
            enrollment.capture(std::nullopt, [&](const QString& status) { statuses.append(status); }));
    });
    QCOMPARE(error, missingInstallation);
    // Failing with the right message is not enough: the microphone must not have been opened, nor
    // the user told to speak.
    QCOMPARE(mic.captures, 0);
    QVERIFY(statuses.isEmpty());
}

void WakeEnrollmentTest::refusedMicrophone() {
    testing::FakeMic mic;
    mic.permitted = false;
    WakeEnrollment enrollment(
        mic,
        []() -> QCoro::Task<QList<WhisperSetup>> {
            // One setup is enough to get past the check for a missing installation, so that the
            // refused microphone is what ends the capture.
            co_return QList<WhisperSetup>{{"server", "ggml-base.en.bin"}};
        },
        neverStarted);
    const QString error =
        errorText([&] { testing::await(enrollment.capture(std::nullopt, [](const QString&) {})); });
    QCOMPARE(error, MicPermissionException::message());
}

// espeak-ng says the wake word into the virtual microphone; the real speech server transcribes
// the recording with both installed models, one after the other.
void WakeEnrollmentTest::learnsWhatEachModelHears() {
    if (const QString problem = testing::startVirtualMic(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    QTemporaryDir temp;
    const QString wakeWord = temp.filePath("teleprompter.wav");
    QVERIFY(testing::speak("teleprompter", wakeWord));
    // Set anew because defaultSetups() leaves the variable pointing at its own temporary folder,
    // which is deleted when that case ends.
    qputenv("QL_WHISPER_DIR", testing::binary("whisper").toUtf8());

    RecordMicSource mic(std::make_unique<QtAudioRecorder>());
    const quint16 port = testing::freeLoopbackPort();
    QList<quint16> ports;
    WakeEnrollment enrollment(mic, WakeEnrollment::defaultSetups,
                              [&](WhisperSetup setup) -> QCoro::Task<std::unique_ptr<WhisperServer>> {
                                  // One entry is added per start, so the size of the list counts
                                  // the servers started: two, one for each model.
                                  ports.append(port);
                                  WhisperServer::StartOptions options;
                                  options.port = port;
                                  options.threads = 4;
                                  return WhisperServer::start(std::move(setup), options);
                              });
    QStringList statuses;
    std::unique_ptr<testing::MicPlayer> player;
    const WakeVariants heard =
        testing::await(enrollment.capture(testing::virtualMicId(), [&](const QString& status) {
            statuses.append(status);
            // The first status is the "Listening" one, so the word is played only once the capture
            // asks for it. The player is declared outside the callback, which keeps it alive after
            // the callback returns.
            if (statuses.size() == 1)
                player = std::make_unique<testing::MicPlayer>(wakeWord);
        }));
    QCOMPARE(statuses, QStringList({"Listening… say \"teleprompter\" now", "Transcribing with base.en…",
                                    "Transcribing with tiny.en…"}));
    // One server at a time on the one port.
    QCOMPARE(ports.size(), 2);
    // Fewer than two entries are accepted, but each entry present must hold at least two words,
    // already in normalized form.
    QVERIFY(heard.size() <= 2);
    QStringList labels;
    for (const auto& [label, words] : heard) {
        labels.append(label);
        QVERIFY2(words.size() >= 2, qPrintable(words.join(' ')));
        for (const QString& word : words)
            QCOMPARE(word, normalize(word));
        qInfo().noquote() << label << "heard:" << words.join(' ');
    }
    // With both models present, base comes first; with one or none there is no order to check.
    QVERIFY(labels == QStringList({"base.en", "tiny.en"}) || labels.size() < 2);
    QVERIFY(player->finished(5000));
}

// A microphone test started during the recording ended it; the fragment was transcribed and
// reported as "Nothing usable heard".
void WakeEnrollmentTest::recordingTakenOverIsNotTranscribed() {
    if (const QString problem = testing::startVirtualMic(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    RecordMicSource mic(std::make_unique<QtAudioRecorder>());
    // If the cut-off recording went on to transcription, neverStarted would throw and its text
    // would replace the expected message.
    WakeEnrollment enrollment(
        mic,
        []() -> QCoro::Task<QList<WhisperSetup>> {
            co_return QList<WhisperSetup>{{"server", "ggml-base.en.bin"}};
        },
        neverStarted);
    std::shared_ptr<LevelStream> micTest;
    const QString error = errorText([&] {
        // The callback only sets a timer, so the capture goes on for half a second before the
        // level stream takes the microphone. The timer runs after the callback has returned, so it
        // uses only mic and micTest, which outlive the capture.
        testing::await(enrollment.capture(testing::virtualMicId(), [&](const QString& status) {
            if (status.startsWith(QStringLiteral("Listening")))
                QTimer::singleShot(500, [&] {
                    micTest = mic.levels(testing::virtualMicId());
                    micTest->listen({[](double) {}, [](std::exception_ptr) {}, {}});
                });
        }));
    });
    QCOMPARE(error, QStringLiteral(
                        "Recording interrupted — another recording took over the microphone. Try again."));
    // Proves that the timer fired and the takeover happened, and guards the call below against a
    // null pointer.
    QVERIFY(micTest);
    micTest->cancel();
}

QTEST_GUILESS_MAIN(WakeEnrollmentTest)
#include "test_wake_enrollment.moc"
