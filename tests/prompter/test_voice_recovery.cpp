#include "audio/mic_source.h"
#include "audio/replay_clock.h"
#include "audio/transcriber.h"
#include "audio/voice_tracker.h"
#include "audio/whisper_tracker.h"
#include "engine/align.h"
#include "models/settings.h"
#include "prompter/prompter_run.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

// A live voice that fails after it has followed the reader: the text holds where the reader
// was, the run gets the voice back, and Space goes on without it. On a replay clock, with a
// reader whose words the speech server hears one a window.

namespace {

const QString script = QStringLiteral(
    "The quick brown fox jumps over the lazy dog near the river bank. A small bird sings in the old "
    "tree while the farmer walks his horse along the narrow road. Children play with a red ball in "
    "the green field behind the school. The baker opens his shop early and sells fresh bread to the "
    "people of the town. Later the sun goes down and the lights of the houses come on one by one.");

QStringList wordsOf(const QString& text) {
    return text.split(u' ', Qt::SkipEmptyParts);
}

// The reader: says the script's next word whenever a running speech server listens, and
// nothing while none does. `serverUp` is whether a speech server can run at all.
struct Reader {
    explicit Reader(ReplayClock& clock) : clock(clock) {}

    ReplayClock& clock;
    QStringList words = wordsOf(script);
    qsizetype said = 0;
    bool serverUp = true;
    int serversStarted = 0;
};

// One speech server: each answer takes 300 ms of the clock and holds the reader's next word,
// placed where a window's new audio lies. Once killed or stopped, every request fails.
class ReaderServer : public Transcriber {
public:
    explicit ReaderServer(Reader& reader) : m_reader(reader) {}

    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString) override {
        m_reader.clock.advance(300);
        if (killed || stopped || !m_reader.serverUp)
            throw std::runtime_error("Connection refused");
        // The word ends 0.7 s before the window's end: past the part the next window takes, and
        // before the part the tracker holds back.
        const double seconds = double(wav.size() - 44) / 32000;
        QList<TimedWord> heard;
        if (m_reader.said < m_reader.words.size())
            heard.append({m_reader.words[m_reader.said++], seconds - 1.25, seconds - 0.7});
        co_return heard;
    }
    QCoro::Task<> stop() override {
        stopped = true;
        co_return;
    }

    bool killed = false;
    bool stopped = false;

private:
    Reader& m_reader;
};

// A microphone over the replay clock's audio: every capture gets a new stream, which hears the
// clock's audio from then on. Its inputs can be unplugged, and a capture can fail.
class ReplayMic : public QObject, public MicSource {
public:
    explicit ReplayMic(ReplayClock& clock) {
        clock.stream()->listen({[this](const QByteArray& bytes) {
                                    if (current && current->isOpen())
                                        current->add(bytes);
                                },
                                {},
                                {}});
    }

    QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString> deviceId) override {
        devicesAsked.append(deviceId.value_or(QStringLiteral("default")));
        if (!captureWorks)
            throw std::runtime_error("no input device");
        current = std::make_shared<PcmStream>();
        std::shared_ptr<PcmStream> stream = current;
        co_return stream;
    }
    std::shared_ptr<LevelStream> levels(std::optional<QString>) override {
        return std::make_shared<LevelStream>();
    }
    QCoro::Task<QList<InputDeviceInfo>> listDevices() override {
        QList<InputDeviceInfo> listed = devices;
        co_return listed;
    }
    QCoro::Task<> stop() override { co_return; }

    std::shared_ptr<PcmStream> current;
    QList<InputDeviceInfo> devices{{QStringLiteral("usb-mic"), QStringLiteral("USB microphone")}};
    QStringList devicesAsked;
    bool captureWorks = true;
};

QCoro::Task<std::optional<WhisperSetup>> installedSetup(QString modelName) {
    co_return WhisperSetup{QStringLiteral("/opt/whisper/whisper-server"),
                           "/opt/whisper/ggml-" + modelName + ".bin"};
}

// A reading on the replay clock through one run.
struct Reading {
    Reading() : reader(clock), mic(clock) {}

    PrompterRun::Services services() {
        return {
            installedSetup,
            [this](WhisperSetup, PrompterRun::Services::Log) -> QCoro::Task<std::shared_ptr<Transcriber>> {
                ++reader.serversStarted;
                if (!reader.serverUp)
                    throw std::runtime_error("whisper-server exited during startup");
                server = std::make_shared<ReaderServer>(reader);
                std::shared_ptr<Transcriber> started = server;
                co_return started;
            },
            [this] { return clock.timer(); }};
    }

    // Starts the run and lets the reader say a dozen words.
    void startReading(PrompterRun& run) {
        run.start();
        QVERIFY(run.liveTracker());
        clock.run(clock.nowMs() + 15000);
        QVERIFY2(run.engine().position() >= 8, qPrintable(QString::number(run.engine().position())));
    }

    // The speech server dies as a crash would end it, and no new one can start.
    void killServer() {
        server->killed = true;
        reader.serverUp = false;
    }

    ReplayClock clock{testing::loudPcm(600)};
    Reader reader;
    ReplayMic mic;
    std::shared_ptr<ReaderServer> server;
};

QStringList voiceLines(const QSignalSpy& logged) {
    QStringList lines;
    for (const QList<QVariant>& line : logged) {
        if (line[0] == "voice")
            lines.append(line[1].toString());
    }
    return lines;
}

} // namespace

class TestVoiceRecovery : public QObject {
    Q_OBJECT

private:
    Settings m_settings;

private Q_SLOTS:
    void init() { m_settings = Settings(); }

    void serverKilledMidReadingHoldsTheText();
    void voiceComesBackWhenTheServerRestarts();
    void spaceWhileVoiceIsLostGoesOnWithoutVoice();
    void lostMicrophoneHoldsAndReopens_data();
    void lostMicrophoneHoldsAndReopens();
    void startUpFailuresStillFallBack_data();
    void startUpFailuresStillFallBack();
};

// The speech server dies in the middle of the reading: the tracker's eighth failed cycle ends
// the live voice, and the text stays where the reader was (before the mend, the simulated
// reader took over and ran to the end of the script).
void TestVoiceRecovery::serverKilledMidReadingHoldsTheText() {
    Reading reading;
    PrompterRun run(script, wordsOf(script), m_settings, reading.mic, reading.services());
    QSignalSpy logged(&run, &PrompterRun::logged);
    reading.startReading(run);
    reading.killServer();
    const qint64 held = run.engine().position();

    reading.clock.run(reading.clock.nowMs() + 60000);
    QCOMPARE(run.engine().position(), held);
    QVERIFY(!run.tracker().playing());
    QVERIFY(!run.readingMoves());
    QVERIFY(!run.fallbackReason());
    QVERIFY(!run.liveTracker());
    QVERIFY(run.voiceLoss());
    QVERIFY2(run.voiceLoss()->contains(QStringLiteral("press Space")), qPrintable(*run.voiceLoss()));
    QVERIFY(!run.followHint());
    const QStringList lines = voiceLines(logged);
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith("lost at engine=" + QString::number(held)),
             qPrintable(lines.join('\n')));
    // Attempts after 1, 2, 4 and then every 10 s.
    QVERIFY2(run.recoveryAttempts() >= 5, qPrintable(lines.join('\n')));
    QVERIFY(reading.server->stopped);
}

// The speech server can run again: the next attempt starts one, a new live tracker follows
// from the engine's position, and the log tells the loss, the attempts and the recovery.
void TestVoiceRecovery::voiceComesBackWhenTheServerRestarts() {
    Reading reading;
    PrompterRun run(script, wordsOf(script), m_settings, reading.mic, reading.services());
    QSignalSpy logged(&run, &PrompterRun::logged);
    reading.startReading(run);
    const std::shared_ptr<ReaderServer> first = reading.server;
    reading.killServer();
    reading.clock.run(reading.clock.nowMs() + 12000);
    QVERIFY(!run.fallbackReason());
    QVERIFY(run.voiceLoss());
    const qint64 held = run.engine().position();

    reading.reader.serverUp = true;
    reading.clock.run(reading.clock.nowMs() + 12000);
    QVERIFY2(!run.voiceLoss(), qPrintable(run.voiceLoss().value_or(QString())));
    QVERIFY(run.liveTracker());
    QVERIFY(reading.server != first);
    QVERIFY(!run.fallbackReason());
    reading.clock.run(reading.clock.nowMs() + 15000);
    QVERIFY2(run.engine().position() > held, qPrintable(voiceLines(logged).join('\n')));
    // Never past what the reader said.
    QVERIFY(run.engine().position() <= reading.reader.said);
    const QStringList lines = voiceLines(logged);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QVERIFY(lines.first().startsWith(QStringLiteral("lost at engine=")));
    QVERIFY(
        lines.filter(QRegularExpression("^attempt \\d+ failed: the speech server did not start")).size() >=
        1);
    QVERIFY2(lines.filter(QRegularExpression("^recovered at engine=\\d+ after \\d+\\.\\d s, attempt \\d+$"))
                     .size() == 1,
             qPrintable(lines.join('\n')));
    // The microphone was reopened for the new tracker.
    QVERIFY(reading.mic.devicesAsked.size() >= 2);
}

// Space while the voice is lost starts the reader that "Without voice" names from where the
// text stands, and no further attempt is made.
void TestVoiceRecovery::spaceWhileVoiceIsLostGoesOnWithoutVoice() {
    Reading reading;
    PrompterRun run(script, wordsOf(script), m_settings, reading.mic, reading.services());
    QSignalSpy logged(&run, &PrompterRun::logged);
    reading.startReading(run);
    reading.killServer();
    const qint64 held = run.engine().position();
    reading.clock.run(reading.clock.nowMs() + 12000);
    QCOMPARE(run.engine().position(), held);
    QVERIFY(!run.tracker().playing());
    QVERIFY(run.voiceLoss());
    const int started = reading.reader.serversStarted;

    run.togglePlay();
    QVERIFY(!run.voiceLoss());
    QVERIFY(run.tracker().playing());
    QCOMPARE(run.tracker().modeLabel(), QStringLiteral("tracking (simulated voice)"));
    QVERIFY(run.fallbackReason().value_or(QString()).startsWith(
        QStringLiteral("simulated reader: the voice was lost (voice tracking stopped: ")));
    reading.clock.run(reading.clock.nowMs() + 360);
    // From the current place, not from the top.
    QVERIFY(run.engine().position() > held);
    QVERIFY(run.engine().position() <= held + 6);
    reading.reader.serverUp = true;
    reading.clock.run(reading.clock.nowMs() + 30000);
    QCOMPARE(reading.reader.serversStarted, started);
    QVERIFY(!run.liveTracker());
    QVERIFY(voiceLines(logged).last().contains(QStringLiteral("going on without voice")));
}

// The chosen microphone goes (a USB microphone unplugged; PulseAudio would move the capture to
// another input without a word) or its stream fails: the text holds and the status says so;
// the microphone is reopened when it comes back, or the default input after 5 s. The speech
// server keeps running meanwhile.
void TestVoiceRecovery::lostMicrophoneHoldsAndReopens_data() {
    QTest::addColumn<bool>("streamFails");
    QTest::addColumn<bool>("returns");
    QTest::addColumn<QString>("reopened");
    QTest::newRow("unplugged and back") << false << true << "usb-mic";
    QTest::newRow("unplugged for good") << false << false << "default";
    QTest::newRow("stream error") << true << true << "usb-mic";
}

void TestVoiceRecovery::lostMicrophoneHoldsAndReopens() {
    QFETCH(bool, streamFails);
    QFETCH(bool, returns);
    QFETCH(QString, reopened);
    m_settings.micDeviceId = QStringLiteral("usb-mic");
    Reading reading;
    PrompterRun run(script, wordsOf(script), m_settings, reading.mic, reading.services());
    QSignalSpy logged(&run, &PrompterRun::logged);
    reading.startReading(run);
    const QList<InputDeviceInfo> plugged = reading.mic.devices;
    reading.mic.devices.clear();
    if (streamFails)
        reading.mic.current->addError(std::make_exception_ptr(std::runtime_error("device gone")));
    reading.clock.run(reading.clock.nowMs() + 2500);
    QVERIFY2(run.voiceLoss(), qPrintable(voiceLines(logged).join('\n')));
    QVERIFY(run.voiceLoss()->startsWith(QStringLiteral("microphone lost")));
    const qint64 held = run.engine().position();
    reading.clock.run(reading.clock.nowMs() + 2000);
    QCOMPARE(run.engine().position(), held);
    QVERIFY(run.voiceLoss());

    if (returns)
        reading.mic.devices = plugged;
    reading.clock.run(reading.clock.nowMs() + 9000);
    QVERIFY2(!run.voiceLoss(), qPrintable(voiceLines(logged).join('\n')));
    QVERIFY(run.liveTracker());
    QCOMPARE(reading.mic.devicesAsked.last(), reopened);
    QCOMPARE(run.voiceNote().has_value(), !returns);
    QCOMPARE(reading.reader.serversStarted, 1);
    QVERIFY(!reading.server->stopped);
    reading.clock.run(reading.clock.nowMs() + 10000);
    QVERIFY(run.engine().position() > held);

    if (!returns) {
        // Back later: the voice moves to it.
        reading.mic.devices = plugged;
        reading.clock.run(reading.clock.nowMs() + 5000);
        QVERIFY(run.liveTracker());
        QCOMPARE(reading.mic.devicesAsked.last(), QStringLiteral("usb-mic"));
        QVERIFY(!run.voiceNote());
    }
}

// Voice that cannot start at all still falls back at once to the reader without voice, which
// reads from the start: nothing has been followed yet.
void TestVoiceRecovery::startUpFailuresStillFallBack_data() {
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<bool>("captureWorks");
    QTest::addColumn<QString>("reason");
    QTest::newRow("server does not start")
        << false << true
        << "simulated reader: the speech server did not start: whisper-server exited during startup";
    QTest::newRow("no microphone") << true << false
                                   << "simulated reader: the microphone did not start: no input device";
}

void TestVoiceRecovery::startUpFailuresStillFallBack() {
    QFETCH(bool, serverUp);
    QFETCH(bool, captureWorks);
    QFETCH(QString, reason);
    Reading reading;
    reading.reader.serverUp = serverUp;
    reading.mic.captureWorks = captureWorks;
    PrompterRun run(script, wordsOf(script), m_settings, reading.mic, reading.services());
    run.start();
    QVERIFY(!run.startingVoice());
    QCOMPARE(run.fallbackReason().value_or(QString()), reason);
    QVERIFY(!run.voiceLoss());
    QVERIFY(run.tracker().playing());
    reading.clock.run(reading.clock.nowMs() + 2000);
    QVERIFY(run.engine().position() > 5);
}

QTEST_GUILESS_MAIN(TestVoiceRecovery)
#include "test_voice_recovery.moc"
