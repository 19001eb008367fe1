#include "audio/whisper_server.h"
#include "speech_scoring.h"
#include "start_failure.h"
#include "test_support.h"

#include <QTest>
#include <QtEndian>

// The Linux speech server in bin/whisper, started exactly as the app starts it.
class TestSpeechServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void transcribesReadSpeech_data();
    void transcribesReadSpeech();
    void refusesAudioItCannotDecode();
    void secondServerOnATakenPort();
    void refusesAModelFileItCannotRead();
    void scriptContextRecognisesTheScript();
    void scriptContextKeepsNoiseOutOfTheScript();
    void refusesOrIgnoresUnusableScriptContexts_data();
    void refusesOrIgnoresUnusableScriptContexts();

private:
    std::unique_ptr<WhisperServer> m_server;
};

namespace {

WhisperSetup installedSetup(const QString& model) {
    return {testing::binary("whisper/whisper-server"), testing::binary("whisper/ggml-" + model + ".bin")};
}

using namespace speech_scoring;

QStringList wordsOf(const QList<TimedWord>& words) {
    QStringList texts;
    for (const TimedWord& word : words)
        texts << word.word;
    return texts;
}

} // namespace

void TestSpeechServer::initTestCase() {
    m_server = testing::await(
        WhisperServer::start(installedSetup("base.en"), {.port = testing::freeLoopbackPort()}));
}

void TestSpeechServer::cleanupTestCase() {
    testing::await(m_server->stop());
}

// Long clips go in pieces cut in pauses, windows of a few seconds like the app's, so each
// request stays inside the client's 10-second answer limit on a busy machine; the word times
// of each piece are shifted onto the clip's time line.
void TestSpeechServer::transcribesReadSpeech_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QList<double>>("cuts");
    QTest::addColumn<double>("share");
    QTest::newRow("jfk") << "speech/jfk/jfk" << QList<double>{2.7, 4.8, 7.9} << 0.55;
    QTest::newRow("ljspeech") << "speech/ljspeech_LJ001_printing_en/LJ001-0011" << QList<double>{} << 0.5;
}

void TestSpeechServer::transcribesReadSpeech() {
    QFETCH(QString, clip);
    QFETCH(QList<double>, cuts);
    QFETCH(double, share);
    const QByteArray pcm = pcmOf(testing::readFile(testing::fixture(clip + ".wav")));
    const QStringList truth = transcriptWords(testing::readFile(testing::fixture(clip + ".txt")));
    QVERIFY(!pcm.isEmpty() && !truth.isEmpty());
    const double duration = pcm.size() / 32000.0;
    cuts.prepend(0);
    cuts.append(duration);

    QStringList heard;
    double previousStart = 0;
    for (qsizetype piece = 0; piece + 1 < cuts.size(); ++piece) {
        const qsizetype from = qsizetype(cuts[piece] * 16000) * 2;
        const qsizetype to = qsizetype(cuts[piece + 1] * 16000) * 2;
        const QList<TimedWord> words =
            testing::await(m_server->transcribeWords(buildWav(pcm.mid(from, to - from))));
        for (const TimedWord& word : words) {
            heard << word.word;
            const double start = cuts[piece] + word.start;
            const double end = cuts[piece] + word.end;
            QVERIFY2(!word.word.contains('(') && !word.word.startsWith('<') && !word.word.startsWith('['),
                     qPrintable(word.word));
            QVERIFY2(start >= previousStart && start < end && end <= cuts[piece + 1] + 0.05,
                     qPrintable(QStringLiteral("%1 %2–%3").arg(word.word).arg(start).arg(end)));
            previousStart = start;
        }
    }
    const qsizetype matched = wordsInOrder(heard, truth);
    QVERIFY2(
        matched >= share * truth.size(),
        qPrintable(QStringLiteral("%1 of %2 words: %3").arg(matched).arg(truth.size()).arg(heard.join(' '))));
}

void TestSpeechServer::refusesAudioItCannotDecode() {
    QByteArray eightKilohertz = buildWav(QByteArray(16000, 0));
    qToLittleEndian<quint32>(8000, eightKilohertz.data() + 24);
    for (const QByteArray& wav : {buildWav({}), eightKilohertz, QByteArray("not a wav at all")}) {
        try {
            testing::await(m_server->transcribeWords(wav));
            QFAIL("a WAV the server cannot decode must be refused");
        } catch (const std::exception& error) {
            QVERIFY2(QString(error.what()).startsWith("whisper-server 400: invalid WAV: "), error.what());
        }
    }
    // The server survives bad requests.
    testing::await(m_server->transcribeWords(buildWav(QByteArray(16000, 0))));
}

// A port that our first server holds: asked for exactly, the second one exits and its exit is
// the error, never a server whose health answers came from the first; otherwise it starts on a
// free port beside the first and answers there itself.
void TestSpeechServer::secondServerOnATakenPort() {
    const QString message = startFailure(
        WhisperServer::start(installedSetup("tiny.en"), {.port = m_server->port(), .exactPort = true}));
    QCOMPARE(message,
             QStringLiteral("whisper-server exited immediately (code 1) — is port %1 already bound by "
                            "another instance?")
                 .arg(m_server->port()));

    auto beside = testing::await(WhisperServer::start(installedSetup("tiny.en"), {.port = m_server->port()}));
    QVERIFY(beside->port() != m_server->port());
    const QByteArray wav =
        buildWav(pcmOf(testing::readFile(testing::fixture("speech/jfk/jfk.wav"))).left(3 * 32000));
    QVERIFY(!testing::await(beside->transcribeWords(wav)).isEmpty());
    testing::await(beside->stop());
}

void TestSpeechServer::refusesAModelFileItCannotRead() {
    QTemporaryDir dir;
    QVERIFY(testing::writeFile(dir.path() + "/ggml-base.en.bin", QByteArray("GGML\0\1\2", 7)));
    const QString message = startFailure(
        WhisperServer::start({installedSetup("base.en").exePath, dir.path() + "/ggml-base.en.bin"},
                             {.port = testing::freeLoopbackPort()}));
    QVERIFY2(message.startsWith("whisper-server exited immediately (code 1)"), qPrintable(message));
}

// Three seconds of a sonnet, a window as the tracker sends it, that the general model partly
// mishears. Script requests have a decoder of their own, so the cases above run exactly as on a
// server that never saw a script.
void TestSpeechServer::scriptContextRecognisesTheScript() {
    const QString clip = "speech/librivox_shakespeare_sonnets_en/sonnet001";
    const QByteArray wav =
        buildWav(pcmOf(testing::readFile(testing::fixture(clip + ".wav"))).mid(12 * 32000, 3 * 32000));
    const QString script = QString::fromUtf8(testing::readFile(testing::fixture(clip + ".txt")));
    const QStringList truth = transcriptWords(QString(script).replace(QChar(0x2019), '\'').simplified());

    const QStringList general = wordsOf(testing::await(m_server->transcribeWords(wav)));
    const QStringList scripted = wordsOf(testing::await(m_server->transcribeWords(wav, script)));
    const QString heard =
        QStringLiteral("general: %1 | script: %2").arg(general.join(' '), scripted.join(' '));
    QVERIFY2(wordsInOrder(scripted, truth) >= 6, qPrintable(heard));
    QVERIFY2(wordsInOrder(scripted, truth) > wordsInOrder(general, truth), qPrintable(heard));
}

// A script's language model pulls any sound towards the script's words; music, a running tap
// and dishes, sent as the tracker sends a reader's windows, must stay (almost) wordless.
// Without the server's confidence checks these clips bring about one script word per window.
void TestSpeechServer::scriptContextKeepsNoiseOutOfTheScript() {
    const QString chapter = "speech/ljspeech_LJ001_printing_en/LJ001-0001_0032_concat.txt";
    const QString script = QString::fromUtf8(testing::readFile(testing::fixture(chapter)));
    QStringList heard;
    int windows = 0;
    for (const char* noise :
         {"music_instrumental_jazz_vibe_ace_15s", "running_tap_15s", "kitchen_doing_the_dishes_15s"}) {
        const QByteArray pcm =
            pcmOf(testing::readFile(testing::fixture(QStringLiteral("noise/%1.wav").arg(noise))));
        for (qsizetype from = 0; from + 3 * 32000 <= pcm.size(); from += 32000, ++windows)
            heard << wordsOf(
                testing::await(m_server->transcribeWords(buildWav(pcm.mid(from, 3 * 32000)), script)));
    }
    QVERIFY2(heard.size() * 3 <= windows, qPrintable(QStringLiteral("%1 words in %2 windows: %3")
                                                         .arg(heard.size())
                                                         .arg(windows)
                                                         .arg(heard.join(' '))));
}

// A context too large is refused with a reason; one without a single usable word still decodes.
void TestSpeechServer::refusesOrIgnoresUnusableScriptContexts_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("error");
    QTest::newRow("over 64 KiB")
        << QString(70000, 'a')
        << "whisper-server 413: script_context is 70000 bytes; at most 65536 are accepted";
    QTest::newRow("no words") << QStringLiteral("1455 — … !! ’’ \t\n\n ☃") << QString();
}

void TestSpeechServer::refusesOrIgnoresUnusableScriptContexts() {
    QFETCH(QString, context);
    QFETCH(QString, error);
    const QByteArray wav =
        buildWav(pcmOf(testing::readFile(testing::fixture("speech/jfk/jfk.wav"))).left(3 * 32000));
    try {
        testing::await(m_server->transcribeWords(wav, context));
        QVERIFY2(error.isEmpty(), "the context should have been refused");
    } catch (const std::exception& failure) {
        QCOMPARE(QString(failure.what()).trimmed(), error);
    }
}

QTEST_GUILESS_MAIN(TestSpeechServer)
#include "test_speech_server.moc"
