#include "audio/wav.h"
#include "audio/whisper_server.h"
#include "engine/tokens.h"
#include "speech_scoring.h"
#include "start_failure.h"
#include "test_support.h"

#include "common/child_process.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    void modelThatDoesNotLoadEndsTheServer_data();
    void modelThatDoesNotLoadEndsTheServer();
    void answersInWordPiecesThatJoinToTheWords();
    void scriptContextRecognisesTheScript();
    void scriptContextKeepsNoiseOutOfTheScript();
    void scriptContextKeepsAnAsideOutOfTheScript_data();
    void scriptContextKeepsAnAsideOutOfTheScript();
    void germanScriptIsHeardInGerman();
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

// The body of an /inference answer as the server sends it, before any client reads it.
QString rawInferenceBody(quint16 port, const QByteArray& wav) {
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy::NoProxy);
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"chunk.wav\""));
    file.setBody(wav);
    form->append(file);
    std::unique_ptr<QNetworkReply> reply(
        client.post(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/inference").arg(port))), form));
    form->setParent(reply.get());
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(30'000))
        return {};
    return QString::fromUtf8(reply->readAll());
}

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
    QVERIFY(testing::await(beside->transcribeWords(buildWav(QByteArray(3200, 0)))).isEmpty());
    testing::await(beside->stop());
}

// A model file that is no descriptor fails before the port is bound; one whose models do not
// load fails after it, while the listener already answers 503. Either way the program ends at
// once with its reason, rather than leaving the app to poll until its 45 s deadline.
void TestSpeechServer::modelThatDoesNotLoadEndsTheServer_data() {
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a model descriptor")
        << QByteArray("GGML\0\1\2", 7) << "is not a speech model descriptor";
    QTest::newRow("models that do not load")
        << QByteArray("quillory-speech-model 1\nhmm /nonexistent/en-us\nlm /nonexistent/en-us.lm.bin\n"
                      "dict /nonexistent/cmudict-en-us.dict\n")
        << "pocketsphinx could not load the models";
}

void TestSpeechServer::modelThatDoesNotLoadEndsTheServer() {
    QFETCH(QByteArray, model);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString modelPath = dir.path() + "/ggml-base.en.bin";
    QVERIFY(testing::writeFile(modelPath, model));
    const WhisperSetup setup{installedSetup("base.en").exePath, modelPath};

    QElapsedTimer clock;
    clock.start();
    const QString message = startFailure(WhisperServer::start(setup, {.port = testing::freeLoopbackPort()}));
    QVERIFY2(message.startsWith("whisper-server exited"), qPrintable(message));
    QVERIFY2(clock.elapsed() < 20'000, qPrintable(QString::number(clock.elapsed())));

    QProcess process;
    testing::await(startChildProcess(process, setup.exePath,
                                     {"--model", modelPath, "--host", "127.0.0.1", "--port",
                                      QString::number(testing::freeLoopbackPort()), "-t", "2"}));
    QVERIFY(process.waitForFinished(20'000));
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains("whisper-server: ") && errors.contains(reason), qPrintable(errors));
}

// The server answers in whisper.cpp's shape, words cut into pieces; the client joins them back
// into exactly the words and times a server answering in whole words gives for the same reading.
void TestSpeechServer::answersInWordPiecesThatJoinToTheWords() {
    const QByteArray pcm = pcmOf(testing::readFile(testing::fixture("speech/jfk/jfk.wav")));
    QList<QByteArray> windows;
    for (qsizetype from = 0; from + 3 * 32000 <= pcm.size(); from += 2 * 32000)
        windows << buildWav(pcm.mid(from, 3 * 32000));

    auto pieces = testing::await(
        WhisperServer::start(installedSetup("tiny.en"), {.port = testing::freeLoopbackPort()}));
    qputenv("QL_SPEECH_WORD_PIECES", "0");
    auto whole = testing::await(
        WhisperServer::start(installedSetup("tiny.en"), {.port = testing::freeLoopbackPort()}));
    qunsetenv("QL_SPEECH_WORD_PIECES");

    QStringList joined;
    QStringList wholeWords;
    for (const QByteArray& wav : windows) {
        for (const TimedWord& word : testing::await(pieces->transcribeWords(wav)))
            joined << QStringLiteral("%1 %2 %3")
                          .arg(word.word)
                          .arg(word.start, 0, 'f', 2)
                          .arg(word.end, 0, 'f', 2);
        for (const TimedWord& word : testing::await(whole->transcribeWords(wav)))
            wholeWords << QStringLiteral("%1 %2 %3")
                              .arg(word.word)
                              .arg(word.start, 0, 'f', 2)
                              .arg(word.end, 0, 'f', 2);
    }
    QVERIFY2(joined.size() >= 10, qPrintable(joined.join("; ")));
    QCOMPARE(joined, wholeWords);

    // What travels on the wire: with pieces, entries that continue a word without a leading space.
    const QRegularExpression continuation(QStringLiteral("\"word\":\"[^ ]"));
    const QString inPieces = rawInferenceBody(pieces->port(), windows.first());
    const QString inWords = rawInferenceBody(whole->port(), windows.first());
    QVERIFY2(inPieces.contains(continuation), qPrintable(inPieces));
    QVERIFY2(inWords.contains(QStringLiteral("\"word\":\" ")) && !inWords.contains(continuation),
             qPrintable(inWords));
    testing::await(pieces->stop());
    testing::await(whole->stop());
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

// A reader who speaks off the script (a speech read elsewhere, an announcement) is still heard
// by a script-biased decoder as script words the reader did not say, scattered ones that would
// move the reader's place; they must stay out, while a sentence of the script, sent the same
// way, keeps its words. (Words the aside does say and the script also holds are fair.)
void TestSpeechServer::scriptContextKeepsAnAsideOutOfTheScript_data() {
    QTest::addColumn<QString>("aside");
    QTest::newRow("another speech") << "speech/jfk/jfk";
    QTest::newRow("announcement") << "speech/espeak_aside/aside";
}

void TestSpeechServer::scriptContextKeepsAnAsideOutOfTheScript() {
    QFETCH(QString, aside);
    const QString chapter = "speech/ljspeech_LJ001_printing_en/LJ001-0001_0032_concat";
    const QString script = QString::fromUtf8(testing::readFile(testing::fixture(chapter + ".txt")));
    const QStringList scriptWords = transcriptWords(script);
    const auto heardInWindows = [&](const QString& clip) {
        const QByteArray pcm = pcmOf(testing::readFile(testing::fixture(clip + ".wav")));
        QStringList heard;
        for (qsizetype from = 0; from + 3 * 32000 <= pcm.size(); from += 32000)
            heard << wordsOf(
                testing::await(m_server->transcribeWords(buildWav(pcm.mid(from, 3 * 32000)), script)));
        return heard;
    };
    const auto wordsOfFile = [](const QString& clip) {
        return transcriptWords(QString::fromUtf8(testing::readFile(testing::fixture(clip + ".txt"))));
    };

    const QStringList offScript = heardInWindows(aside);
    const QStringList said = wordsOfFile(aside);
    QStringList notSaid;
    for (const QString& word : offScript) {
        if (scriptWords.contains(word) && !said.contains(word))
            notSaid << word;
    }
    // Without the server's check on the script's order, each clip brings six or more.
    QVERIFY2(notSaid.size() <= 2, qPrintable(offScript.join(' ')));

    const QString sentence = "speech/ljspeech_LJ001_printing_en/LJ001-0003";
    const QStringList read = heardInWindows(sentence);
    const QStringList truth = wordsOfFile(sentence);
    QVERIFY2(wordsInOrder(read, truth) >= 0.8 * truth.size(), qPrintable(read.join(' ')));
}

// A context too large is refused with a reason; one without a single usable word still decodes.
// A German reading with its script: asked in German, the server gives the script's words their
// German pronunciations and answers them as written, umlauts whole; asked as English, it hears
// far fewer of them.
void TestSpeechServer::germanScriptIsHeardInGerman() {
    const QString clip = "speech/espeak_german/vortrag";
    const QByteArray wav = buildWav(pcmOf(testing::readFile(testing::fixture(clip + ".wav"))));
    const QString text = QString::fromUtf8(testing::readFile(testing::fixture(clip + ".txt")));
    const QString script = tokenize(text, Alphabet::unicode).join(' ');
    const QStringList truth = tokenize(text, Alphabet::unicode);

    WhisperSetup german = installedSetup("base");
    german.language = QStringLiteral("de");
    auto server = testing::await(WhisperServer::start(german, {.port = testing::freeLoopbackPort()}));
    const QStringList inGerman = wordsOf(testing::await(server->transcribeWords(wav, script)));
    testing::await(server->stop());
    const QStringList asEnglish = wordsOf(testing::await(m_server->transcribeWords(wav, script)));
    const QString heard =
        QStringLiteral("German: %1 | English: %2").arg(inGerman.join(' '), asEnglish.join(' '));
    QVERIFY2(wordsInOrder(inGerman, truth) >= truth.size() / 2, qPrintable(heard));
    QVERIFY2(wordsInOrder(inGerman, truth) > wordsInOrder(asEnglish, truth), qPrintable(heard));
    QVERIFY2(inGerman.contains(QStringLiteral("über")) || inGerman.contains(QStringLiteral("brücken")) ||
                 inGerman.contains(QStringLiteral("möchte")),
             qPrintable(heard));
}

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
