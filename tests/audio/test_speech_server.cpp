#include "audio/whisper_server.h"
#include "test_support.h"

#include <QRegularExpression>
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
    void secondServerOnATakenPortExitsAtOnce();
    void refusesAModelFileItCannotRead();

private:
    std::unique_ptr<WhisperServer> m_server;
};

namespace {

WhisperSetup installedSetup(const QString& model = "base.en") {
    return {testing::binary("whisper/whisper-server"), testing::binary("whisper/ggml-" + model + ".bin")};
}

QByteArray pcmOf(const QByteArray& wav) {
    const qsizetype data = wav.indexOf("data");
    return data < 0 ? QByteArray() : wav.mid(data + 8);
}

QStringList transcriptWords(const QString& text) {
    return text.toLower().remove(QRegularExpression("[^a-z' ]")).split(' ', Qt::SkipEmptyParts);
}

// Length of the longest common subsequence: words recognised in the right order.
qsizetype wordsInOrder(const QStringList& heard, const QStringList& truth) {
    QList<qsizetype> row(truth.size() + 1, 0);
    for (const QString& word : heard) {
        qsizetype diagonal = 0;
        for (qsizetype j = 1; j <= truth.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = word == truth[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row.back();
}

QString failureOf(QCoro::Task<std::unique_ptr<WhisperServer>>&& task) {
    try {
        testing::await(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

void TestSpeechServer::initTestCase() {
    m_server = testing::await(WhisperServer::start(installedSetup(), {.port = testing::freeLoopbackPort()}));
}

void TestSpeechServer::cleanupTestCase() {
    testing::await(m_server->stop());
}

void TestSpeechServer::transcribesReadSpeech_data() {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<double>("share");
    QTest::newRow("jfk") << "speech/jfk/jfk" << 0.6;
    QTest::newRow("ljspeech") << "speech/ljspeech_LJ001_printing_en/LJ001-0009" << 0.5;
}

void TestSpeechServer::transcribesReadSpeech() {
    QFETCH(QString, clip);
    QFETCH(double, share);
    const QByteArray pcm = pcmOf(testing::readFile(testing::fixture(clip + ".wav")));
    const QStringList truth = transcriptWords(testing::readFile(testing::fixture(clip + ".txt")));
    QVERIFY(!pcm.isEmpty() && !truth.isEmpty());

    const QList<TimedWord> words = testing::await(m_server->transcribeWords(buildWav(pcm)));
    QStringList heard;
    double previousStart = 0;
    const double duration = pcm.size() / 32000.0;
    for (const TimedWord& word : words) {
        heard << word.word;
        QVERIFY2(!word.word.contains('(') && !word.word.startsWith('<') && !word.word.startsWith('['),
                 qPrintable(word.word));
        QVERIFY2(word.start >= previousStart && word.start < word.end && word.end <= duration + 0.05,
                 qPrintable(QStringLiteral("%1 %2–%3").arg(word.word).arg(word.start).arg(word.end)));
        previousStart = word.start;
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
    QVERIFY(testing::await(m_server->transcribeWords(buildWav(QByteArray(32000, 0)))).isEmpty());
}

void TestSpeechServer::secondServerOnATakenPortExitsAtOnce() {
    const QString message =
        failureOf(WhisperServer::start(installedSetup("tiny.en"), {.port = m_server->port()}));
    QCOMPARE(message,
             QStringLiteral("whisper-server exited immediately (code 1) — is port %1 already bound by "
                            "another instance?")
                 .arg(m_server->port()));
}

void TestSpeechServer::refusesAModelFileItCannotRead() {
    QTemporaryDir dir;
    QVERIFY(testing::writeFile(dir.path() + "/ggml-base.en.bin", QByteArray("GGML\0\1\2", 7)));
    const QString message = failureOf(WhisperServer::start(
        {installedSetup().exePath, dir.path() + "/ggml-base.en.bin"}, {.port = testing::freeLoopbackPort()}));
    QVERIFY2(message.startsWith("whisper-server exited immediately (code 1)"), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestSpeechServer)
#include "test_speech_server.moc"
