#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "audio/recognition_language.h"
#include "audio/replay_clock.h"
#include "audio/transcriber.h"
#include "audio/voice_tracker.h"
#include "audio/wav.h"
#include "audio/whisper_tracker.h"
#include "audio/whisper_transcriber.h"
#include "engine/align.h"
#include "idle_transcriber.h"
#include "models/settings.h"
#include "prompter/prompter_run.h"
#include "test_support.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using testing::await;
using testing::IdleTranscriber;

namespace {

const QString script = QStringLiteral("Line one is here. Line two is here. Line three is here.");

QStringList wordsOf(const QString& text) {
    return text.split(u' ', Qt::SkipEmptyParts);
}

// Holds a step of start-up until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> pass() {
        if (!m_open)
            co_await qCoro(this, &Gate::opened);
    }
    void open() {
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// A microphone whose capture starts only when its gate opens; every capture gets the one test
// stream. It counts stop(), which no user of a shared microphone may call.
class HeldMicrophone : public MicSource {
public:
    QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString>) override {
        ++captures;
        co_await gate.pass();
        std::shared_ptr<PcmStream> captured = stream;
        co_return captured;
    }
    std::shared_ptr<LevelStream> levels(std::optional<QString>) override {
        return std::make_shared<LevelStream>();
    }
    QCoro::Task<QList<InputDeviceInfo>> listDevices() override { co_return QList<InputDeviceInfo>{}; }
    QCoro::Task<> stop() override {
        ++stops;
        co_return;
    }

    Gate gate;
    std::shared_ptr<PcmStream> stream = std::make_shared<PcmStream>();
    int captures = 0;
    int stops = 0;
};

// A speech server on a replay clock: every answer takes its time on the clock, the first holds
// `firstWords` (timed from the window's start) and the later ones nothing. It counts stop().
class ClockedTranscriber : public Transcriber {
public:
    ClockedTranscriber(ReplayClock& clock, qint64 answerMs, QList<TimedWord> firstWords = {})
        : m_clock(clock), m_answerMs(answerMs), m_firstWords(std::move(firstWords)) {}

    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray, QString) override {
        ++requests;
        m_clock.advance(m_answerMs);
        const QList<TimedWord> heard = requests == 1 ? m_firstWords : QList<TimedWord>{};
        co_return heard;
    }
    QCoro::Task<> stop() override {
        ++stops;
        co_return;
    }

    int requests = 0;
    int stops = 0;

private:
    ReplayClock& m_clock;
    const qint64 m_answerMs;
    const QList<TimedWord> m_firstWords;
};

QCoro::Task<std::optional<WhisperSetup>> installedSetup(QString modelName) {
    co_return WhisperSetup{QStringLiteral("/opt/whisper/whisper-server"),
                           "/opt/whisper/ggml-" + modelName + ".bin"};
}

QCoro::Task<std::shared_ptr<Transcriber>> startAfter(Gate* gate, std::shared_ptr<Transcriber> server,
                                                     bool fails) {
    co_await gate->pass();
    if (fails)
        throw std::runtime_error("whisper-server exited during startup");
    std::shared_ptr<Transcriber> started = server;
    co_return started;
}

// Speech servers that start when their gate opens, on a replay clock the test steps.
struct HeldVoice {
    PrompterRun::Services services(bool serverFails = false) {
        return {installedSetup,
                [this, serverFails](WhisperSetup, PrompterRun::Services::Log) {
                    return startAfter(&gate, server, serverFails);
                },
                [this] { return clock.timer(); }};
    }
    // The server comes up, or fails, `startMs` after the run asked for it.
    PrompterRun::Services slowServices(int startMs, bool serverFails) {
        PrompterRun::Services slow = services(serverFails);
        slow.startServer = [this, startMs, serverFails](WhisperSetup, PrompterRun::Services::Log) {
            startTimer->arm(startMs, [this] { gate.open(); });
            return startAfter(&gate, server, serverFails);
        };
        return slow;
    }

    Gate gate;
    std::shared_ptr<IdleTranscriber> server = std::make_shared<IdleTranscriber>();
    ReplayClock clock;
    const std::unique_ptr<CycleClock> startTimer = clock.timer();
};

// A live voice on a machine too slow for base.en, over a loud microphone: the first server
// answers in 4 s of the replay clock and hears nothing; the tiny.en server starts when its gate
// opens, answers in 0.3 s and hears the wake word learned for tiny.en and "pause" at first.
struct SlowMachine {
    SlowMachine() {
        mic.stream = clock.stream();
        mic.gate.open();
        firstGate.open();
    }

    PrompterRun::Services services() {
        return {installedSetup,
                [this](WhisperSetup setup, PrompterRun::Services::Log) {
                    if (setup.modelPath.endsWith(QLatin1String("ggml-tiny.en.bin")))
                        return startAfter(&tinyGate, tiny, false);
                    return startAfter(&firstGate, first, false);
                },
                [this] { return clock.timer(); }};
    }

    ReplayClock clock{testing::loudPcm(40.0)};
    HeldMicrophone mic;
    Gate firstGate;
    Gate tinyGate;
    const std::shared_ptr<ClockedTranscriber> first = std::make_shared<ClockedTranscriber>(clock, 4000);
    const std::shared_ptr<ClockedTranscriber> tiny = std::make_shared<ClockedTranscriber>(
        clock, 300,
        QList<TimedWord>{{"tell", 0.1, 0.4}, {"a", 0.5, 0.6}, {"prompter", 0.7, 1.1}, {"pause", 1.3, 1.7}});
};

QCoro::Task<bool> virtualMicListed(MicSource& mic) {
    const QList<InputDeviceInfo> devices = co_await mic.listDevices();
    co_return std::any_of(devices.begin(), devices.end(), [](const InputDeviceInfo& device) {
        return device.id == QLatin1String("quillory_mic");
    });
}

} // namespace

class TestPrompterRun : public QObject {
    Q_OBJECT

private:
    Settings m_settings;

private Q_SLOTS:
    void init() { m_settings = Settings(); }

    void noSpeechServerFallsBackWithoutWaitingForTheCapture();
    void keyDuringStartUpActsOnTheRunAsShown_data();
    void keyDuringStartUpActsOnTheRunAsShown();
    void theVoiceStartsWhileTheCountdownRuns_data();
    void theVoiceStartsWhileTheCountdownRuns();
    void closeAndReopenWhileVoiceStarts();
    void downgradeThroughTheRun_data();
    void downgradeThroughTheRun();
    void downgradeStopsTheOldServerOnceAndWakesOnTinyFromItsFirstBatch();
    void runEndingDuringDowngradeStopsTheReplacement();
    void languageChoosesTheModelAndTheWords_data();
    void languageChoosesTheModelAndTheWords();
    void missingMultilingualModelIsSaidAndNothingFallsBackToEnglish();
};

// The capture hangs: the fallback comes at once, and the capture, once it starts after all,
// is cancelled at once. The shared microphone itself is never stopped.
void TestPrompterRun::noSpeechServerFallsBackWithoutWaitingForTheCapture() {
    QTemporaryDir noInstallation;
    qputenv("QL_WHISPER_DIR", noInstallation.path().toUtf8());
    HeldMicrophone mic;
    PrompterRun::Services services = PrompterRun::Services::system();
    auto run = std::make_unique<PrompterRun>(script, wordsOf(script), m_settings, mic, services);
    QSignalSpy logged(run.get(), &PrompterRun::logged);
    run->start();
    QCOMPARE(mic.captures, 1);
    QTRY_VERIFY(!run->startingVoice());
    QVERIFY(!run->liveTracker());
    QVERIFY(run->tracker().playing());
    const QString reason = "simulated reader: no speech server installed for base.en";
    QCOMPARE(run->fallbackReason().value_or(QString()), reason);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged[0], QVariantList({"session", reason}));

    mic.gate.open();
    QTRY_VERIFY(!mic.stream->isOpen());
    run.reset();
    QCOMPARE(mic.stops, 0);
}

// Space pressed while "starting voice…" shows: the run opens paused at the first word, and
// nothing is fed while nobody speaks.
void TestPrompterRun::keyDuringStartUpActsOnTheRunAsShown_data() {
    QTest::addColumn<bool>("serverFails");
    QTest::newRow("live voice") << false;
    QTest::newRow("simulated reader") << true;
}

void TestPrompterRun::keyDuringStartUpActsOnTheRunAsShown() {
    QFETCH(bool, serverFails);
    HeldVoice voice;
    HeldMicrophone mic;
    mic.gate.open();
    PrompterRun run(script, wordsOf(script), m_settings, mic, voice.services(serverFails));
    const Engine& engine = run.engine();
    run.start();
    QVERIFY(run.startingVoice());
    run.togglePlay();
    voice.clock.run(voice.clock.nowMs() + 2000);
    QCOMPARE(engine.position(), 0);

    voice.gate.open();
    QTRY_VERIFY(!run.startingVoice());
    QCOMPARE(bool(run.liveTracker()), !serverFails);
    // Paused as the user asked: the live engine is paused, the simulated reader waits.
    QCOMPARE(engine.paused(), !serverFails);
    QVERIFY(!run.liveTracking());
    QCOMPARE(run.tracker().playing(), !serverFails);
    voice.clock.run(voice.clock.nowMs() + 2000);
    QCOMPARE(engine.position(), 0);

    run.togglePlay();
    QVERIFY(!engine.paused());
    QVERIFY(run.tracker().playing());
    if (serverFails) {
        voice.clock.run(voice.clock.nowMs() + 1000);
        QVERIFY(engine.position() > 0);
    }
}

// A 3 s countdown and a voice that takes its time to start begin together: whatever start-up
// ends in (the live voice, or the simulated reader when the server fails) begins at zero when
// it is ready by then, and as soon as it is ready otherwise; never before zero.
void TestPrompterRun::theVoiceStartsWhileTheCountdownRuns_data() {
    QTest::addColumn<int>("startMs");
    QTest::addColumn<bool>("serverFails");
    QTest::addColumn<int>("beginsAtMs");
    QTest::newRow("voice ready in 2 s") << 2000 << false << 3000;
    QTest::newRow("voice ready in 4.5 s") << 4500 << false << 4500;
    QTest::newRow("server failing in 2 s") << 2000 << true << 3000;
}

void TestPrompterRun::theVoiceStartsWhileTheCountdownRuns() {
    QFETCH(int, startMs);
    QFETCH(bool, serverFails);
    QFETCH(int, beginsAtMs);
    m_settings.countdownSeconds = Settings::shortCountdownSeconds;
    HeldVoice voice;
    HeldMicrophone mic;
    mic.gate.open();
    PrompterRun run(script, wordsOf(script), m_settings, mic, voice.slowServices(startMs, serverFails));
    run.start();
    QCOMPARE(run.countdownLeft(), std::optional<int>(3));

    voice.clock.run(beginsAtMs - 1);
    QTest::qWait(20);
    QVERIFY(run.startingVoice());
    QVERIFY(!run.readingMoves());
    QCOMPARE(run.countdownLeft().has_value(), beginsAtMs == 3000);

    voice.clock.run(beginsAtMs);
    QCOMPARE(voice.clock.nowMs(), beginsAtMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.readingMoves(), 2000);
    QCOMPARE(voice.clock.nowMs(), beginsAtMs);
    QCOMPARE(bool(run.liveTracker()), !serverFails);
    QCOMPARE(run.fallbackReason().has_value(), serverFails);
}

// The first run is closed while its speech server starts, and a second run opens and captures
// the microphone. When the first run's start-up resumes, it must leave the second run's
// capture running.
void TestPrompterRun::closeAndReopenWhileVoiceStarts() {
    QProcess starter;
    starter.start(QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic"), {"start"});
    if (!starter.waitForFinished(30000) || starter.exitCode() != 0)
        QSKIP(qPrintable("PulseAudio cannot start, so there is no virtual microphone: " +
                         QString::fromUtf8(starter.readAllStandardError())));
    RecordMicSource mic(std::make_unique<QtAudioRecorder>());
    QVERIFY2(await(virtualMicListed(mic)), "PulseAudio runs but Qt does not list quillory_mic");
    m_settings.micDeviceId = QStringLiteral("quillory_mic");

    HeldVoice first;
    auto closed = std::make_unique<PrompterRun>(script, wordsOf(script), m_settings, mic, first.services());
    closed->start();
    QVERIFY(closed->startingVoice());
    closed.reset();

    HeldVoice second;
    second.gate.open();
    PrompterRun reopened(
        script, wordsOf(script), m_settings, mic,
        {installedSetup, second.services().startServer, [] { return std::make_unique<SystemCycleClock>(); }});
    reopened.start();
    QTRY_VERIFY(reopened.liveTracker());

    first.gate.open();
    QTRY_VERIFY(first.server->stopped);
    const WhisperTracker& live = *reopened.liveTracker();
    const double heard = live.stats().audioSeconds;
    QTRY_VERIFY_WITH_TIMEOUT(live.stats().audioSeconds > heard + 0.5, 3000);
    QVERIFY(live.playing());
}

// The live tracker's model downgrade through the run's own restartServer, over the real speech
// server: the replacement starts while the first server still holds its port, and only for
// the model file asked for.
void TestPrompterRun::downgradeThroughTheRun_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("modelLine");
    QTest::addColumn<QString>("model");
    QTest::newRow("tiny.en installed")
        << QStringList{"base.en", "tiny.en"} << "downgrade complete — tracking on tiny.en"
        << "tiny.en";
    QTest::newRow("only base.en installed")
        << QStringList{"base.en"}
        << "downgrade failed: no whisper backend available for tiny.en — staying on base.en"
        << "base.en";
}

void TestPrompterRun::downgradeThroughTheRun() {
    QFETCH(QStringList, installed);
    QFETCH(QString, modelLine);
    QFETCH(QString, model);
    const QString realServer = testing::binary("whisper/whisper-server");
    if (!QFileInfo::exists(realServer))
        QSKIP("the speech server is not built");
    QTemporaryDir installation;
    QVERIFY(QFile::link(realServer, installation.filePath("whisper-server")));
    for (const QString& name : installed) {
        const QString file = "ggml-" + name + ".bin";
        QVERIFY(QFile::copy(QFileInfo(realServer).dir().filePath(file), installation.filePath(file)));
    }
    qputenv("QL_WHISPER_DIR", installation.path().toUtf8());
    HeldMicrophone mic;
    mic.gate.open();
    PrompterRun run(script, wordsOf(script), m_settings, mic);
    QSignalSpy logged(&run, &PrompterRun::logged);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(!run.startingVoice(), 45000);
    QVERIFY2(run.liveTracker(), qPrintable(run.fallbackReason().value_or(QString())));
    WhisperTracker& live = *run.liveTracker();
    const quint16 firstPort = dynamic_cast<WhisperTranscriber&>(*live.server()).server().port();

    await(live._downgradeModel(3.0));
    QStringList modelLines;
    for (const QVariantList& line : std::as_const(logged)) {
        if (line[0] == "model")
            modelLines.append(line[1].toString());
    }
    QCOMPARE(modelLines.last(), modelLine);
    QCOMPARE(live.stats().modelName, model);
    const auto& current = dynamic_cast<WhisperTranscriber&>(*live.server());
    QCOMPARE(current.server().port() != firstPort, model == "tiny.en");
    // The server in use answers on its own port.
    await(live.server()->transcribeWords(buildWav(QByteArray(32000, '\0')), {}));
}

// A machine too slow for base.en: the live voice moves to tiny.en. The run stops the first
// server once, at the switch, and the replacement when the run ends; the wake word learned for
// tiny.en fires a command in the first batch heard on it (the only one that holds words), and
// the run passes it on with that batch's position report.
void TestPrompterRun::downgradeStopsTheOldServerOnceAndWakesOnTinyFromItsFirstBatch() {
    SlowMachine machine;
    machine.tinyGate.open();
    m_settings.customWakes = {{"base.en", {"hey quill"}}, {"tiny.en", {"tell a prompter"}}};
    auto run =
        std::make_unique<PrompterRun>(script, wordsOf(script), m_settings, machine.mic, machine.services());
    QSignalSpy logged(run.get(), &PrompterRun::logged);
    QSignalSpy reported(run.get(), &PrompterRun::positionReported);
    run->start();
    QTRY_VERIFY(run->liveTracker());
    const Engine& engine = run->engine();

    machine.clock.run(30000);
    QVERIFY(logged.contains(QVariantList({"model", "downgrade complete — tracking on tiny.en"})));
    QCOMPARE(machine.first->requests, 3);
    QVERIFY(machine.tiny->requests > 1);
    QCOMPARE(machine.first->stops, 1);
    QCOMPARE(machine.tiny->stops, 0);
    QCOMPARE(engine.lastCommand(), std::optional(VoiceCommand::PAUSE));
    QVERIFY(engine.paused());
    QCOMPARE(engine.commandCount(), 1);
    QList<std::optional<VoiceCommand>> commands;
    for (const QList<QVariant>& report : reported) {
        if (auto command = report.at(0).value<std::optional<VoiceCommand>>())
            commands.append(command);
    }
    QCOMPARE(commands, QList<std::optional<VoiceCommand>>{VoiceCommand::PAUSE});

    run.reset();
    QCOMPARE(machine.first->stops, 1);
    QCOMPARE(machine.tiny->stops, 1);
}

// The run ends while the tiny.en server of a downgrade starts: the run's end stops the first
// server, and the replacement is stopped as soon as it is up.
void TestPrompterRun::runEndingDuringDowngradeStopsTheReplacement() {
    SlowMachine machine;
    auto run =
        std::make_unique<PrompterRun>(script, wordsOf(script), m_settings, machine.mic, machine.services());
    run->start();
    QTRY_VERIFY(run->liveTracker());
    machine.clock.run(30000);
    QCOMPARE(machine.first->requests, 3);

    run.reset();
    QCOMPARE(machine.first->stops, 1);
    machine.tinyGate.open();
    QTRY_COMPARE(machine.tiny->stops, 1);
    QCOMPARE(machine.first->stops, 1);
    QCOMPARE(machine.tiny->requests, 0);
}

// The recognition language picks the model of the chosen size that knows it, travels with the
// server's setup to every request, and decides how the script's words are cut.
void TestPrompterRun::languageChoosesTheModelAndTheWords_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("chosenModel");
    QTest::addColumn<QString>("modelFile");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("words");
    const QString text = QStringLiteral("Für die Prüfung.");
    QTest::newRow("English (US)") << "en-US"
                                  << "base.en"
                                  << "ggml-base.en.bin"
                                  << "" << QStringList{"fr", "die", "prfung"};
    QTest::newRow("English (UK), tiny") << "en-GB"
                                        << "tiny.en"
                                        << "ggml-tiny.en.bin"
                                        << "" << QStringList{"fr", "die", "prfung"};
    QTest::newRow("Deutsch") << "de-DE"
                             << "base.en"
                             << "ggml-base.bin"
                             << "de" << QStringList{"für", "die", "prüfung"};
    QTest::newRow("Français, tiny") << "fr-FR"
                                    << "tiny.en"
                                    << "ggml-tiny.bin"
                                    << "fr" << QStringList{"für", "die", "prüfung"};
    QTest::newRow("Português") << "pt-BR"
                               << "base.en"
                               << "ggml-base.bin"
                               << "pt" << QStringList{"für", "die", "prüfung"};
}

void TestPrompterRun::languageChoosesTheModelAndTheWords() {
    QFETCH(QString, language);
    QFETCH(QString, chosenModel);
    QFETCH(QString, modelFile);
    QFETCH(QString, requested);
    QFETCH(QStringList, words);
    m_settings.language = language;
    m_settings.modelName = chosenModel;
    HeldMicrophone mic;
    mic.gate.open();
    ReplayClock clock;
    QStringList detected;
    std::optional<WhisperSetup> started;
    const auto server = std::make_shared<IdleTranscriber>();
    Gate gate;
    gate.open();
    PrompterRun::Services services{[&detected](QString modelName) {
                                       detected.append(modelName);
                                       return installedSetup(modelName);
                                   },
                                   [&started, &gate, server](WhisperSetup setup, PrompterRun::Services::Log) {
                                       started = setup;
                                       return startAfter(&gate, server, false);
                                   },
                                   [&clock] { return clock.timer(); }};
    const QString text = QStringLiteral("Für die Prüfung.");
    PrompterRun run(text, wordsOf(text), m_settings, mic, services);
    QCOMPARE(run.engine().words(), words);
    run.start();
    QTRY_VERIFY(run.liveTracker());
    QCOMPARE(detected, QStringList{modelFile.mid(5).chopped(4)});
    QVERIFY(started);
    QCOMPARE(QFileInfo(started->modelPath).fileName(), modelFile);
    QCOMPARE(started->language, requested);
    QCOMPARE(run.liveTracker()->stats().modelName, modelFile.mid(5).chopped(4));
    QVERIFY(!run.missingModel());
}

// Deutsch chosen where only the English-only models are installed: the run says so in one
// sentence and reads as it does without a speech server; no English model is started.
void TestPrompterRun::missingMultilingualModelIsSaidAndNothingFallsBackToEnglish() {
    QTemporaryDir installation;
    for (const char* file : {"whisper-server", "ggml-base.en.bin", "ggml-tiny.en.bin"})
        QVERIFY(testing::writeFile(installation.path() + "/" + file, "x"));
    qputenv("QL_WHISPER_DIR", installation.path().toUtf8());
    m_settings.language = QStringLiteral("de-DE");
    HeldMicrophone mic;
    mic.gate.open();
    PrompterRun::Services services = PrompterRun::Services::system();
    Gate gate;
    gate.open();
    int starts = 0;
    services.startServer = [&starts, &gate](WhisperSetup, PrompterRun::Services::Log) {
        ++starts;
        return startAfter(&gate, std::make_shared<IdleTranscriber>(), true);
    };
    PrompterRun run(script, wordsOf(script), m_settings, mic, services);
    run.start();
    QTRY_VERIFY(!run.startingVoice());
    const QString sentence =
        QStringLiteral("Deutsch needs the multilingual speech model ggml-base.bin, which is "
                       "not installed — the prompter cannot follow your voice.");
    QCOMPARE(run.missingModel().value_or(QString()), sentence);
    QCOMPARE(run.fallbackReason().value_or(QString()), "simulated reader: " + sentence);
    QCOMPARE(starts, 0);
    QVERIFY(!run.liveTracker());
    QVERIFY(run.tracker().playing());
    QCOMPARE(await(missingModelSentence(RecognitionLanguage(m_settings.language), m_settings.modelName,
                                        {installation.path()}))
                 .value_or(QString()),
             sentence);
    QVERIFY(!await(missingModelSentence(RecognitionLanguage(QStringLiteral("en-GB")), m_settings.modelName,
                                        {installation.path()})));
}

QTEST_MAIN(TestPrompterRun)
#include "test_prompter_run.moc"
