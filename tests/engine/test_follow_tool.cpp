/*
 * Runs the follow tool through runFollow and judges its exit code, output lines and error text.
 * With --heard it replays a text file, one batch per line, and the output is compared with exact
 * JSON lines. With --wav it follows a recording over a speech server, for which a fake one is
 * installed in a temporary folder and announced through QL_WHISPER_DIR. That variable has to be
 * set before the run and removed before the checks, since a failed check leaves the test at once.
 */
#include "follow_run.h"
#include "test_support.h"

#include "audio/wav.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The result is compared as text, so key order and spacing count. For example, batch 4 at position
// 11, paused by the first command, gives
// {"batch":4,"position":11,"lost":false,"paused":true,"lastCommand":"PAUSE","commandSeq":1}. An
// empty command is written as null without quotes.
QString line(int batch, int position, bool paused, const QString& lastCommand, int commandSeq) {
    return uR"({"batch":%1,"position":%2,"lost":false,"paused":%3,"lastCommand":%4,"commandSeq":%5})"_s
        .arg(batch)
        .arg(position)
        .arg(paused ? u"true"_s : u"false"_s)
        .arg(lastCommand.isEmpty() ? u"null"_s : u'"' + lastCommand + u'"')
        .arg(commandSeq);
}

} // namespace

class TestFollowTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replaysHeardBatches();
    void voiceCommandsOff();
    void missingFileIsAnError();
    void feedsWordPiecesAsWholeWords();
    void liveFollowThatCannotGoOnFails_data();
    void liveFollowThatCannotGoOnFails();

private:
    // Returns the full path, ready to be passed as an argument. If the file cannot be written the
    // whole test program ends, so callers need no check.
    QString write(const QString& name, const QString& text);
    // The fake speech server in the folder "whisper", behaving as the JSON of its model file says.
    bool installFakeServer(const QString& behaviour);
    // Seconds of a tone loud enough for the noise gate; the fake server does not listen to it.
    bool writeLoudWav(const QString& name, int seconds);

    // One folder serves all the tests of the run, and names such as script.txt are used again, so
    // each test must write its own files before it starts the tool.
    QTemporaryDir m_dir;
};

QString TestFollowTool::write(const QString& name, const QString& text) {
    const QString path = m_dir.filePath(name);
    if (!testing::writeFile(path, text.toUtf8()))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool TestFollowTool::installFakeServer(const QString& behaviour) {
    const QString whisper = m_dir.filePath(u"whisper"_s);
    const QString server = whisper + u"/whisper-server"_s;
    // QFile::copy does not overwrite, so the server of an earlier test or row has to go first. On
    // the first call there is none, which is why the result is ignored.
    QFile::remove(server);
    // The chain stops at the first step that fails and reports false. The folder must exist before
    // the copy, and the copy before its permissions are set.
    return QDir().mkpath(whisper) && QFile::copy(QStringLiteral(FAKE_WHISPER_SERVER), server) &&
           QFile::setPermissions(server, QFile::ReadOwner | QFile::ExeOwner) &&
           testing::writeFile(whisper + u"/ggml-base.en.bin"_s, behaviour.toUtf8());
}

bool TestFollowTool::writeLoudWav(const QString& name, int seconds) {
    QByteArray pcm;
    // 16,000 samples of two bytes make one second, so 8 seconds give 256,000 bytes.
    for (int i = 0; i < seconds * 16000; ++i) {
        // A step of 0.05 radians per sample is a tone of about 127 Hz, with a peak of 4000 out of
        // 32767.
        const qint16 sample = qint16(4000 * std::sin(i * 0.05));
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    return testing::writeFile(m_dir.filePath(name), buildWav(pcm));
}

void TestFollowTool::replaysHeardBatches() {
    const QString script =
        write(u"script.txt"_s, u"The quick brown fox jumps over the lazy dog. It was a sunny day!\n"
                               u"And then the rain came. Nobody expected that at all.\n"_s);
    // Each line is one batch. Commands are given whole, split over two batches, after other words,
    // and with the extra wake phrase from --wake. The blank line is a batch of its own.
    const QString heard = write(u"heard.txt"_s, u"The quick\n"
                                                u"brown fox jumps\n"
                                                u"over the lazy dog it was\n"
                                                u"teleprompter pause\n"
                                                u"sunny day\n"
                                                u"Teleprompter, resume.\n"
                                                u"teleprompter go\n"
                                                u"back\n"
                                                u"\n"
                                                u"teleprompter\n"
                                                u"page down\n"
                                                u"tell a prompter restart\n"
                                                u"and so teleprompter next sentence\n"_s);
    const FollowRun run =
        runFollow({u"--script"_s, script, u"--heard"_s, heard, u"--wake"_s, u"tell a prompter"_s});
    QCOMPARE(run.exitCode, 0);
    // The position counts the script words already read: "it was" ends at 11. "sunny day" does not
    // move it, as the reading is paused then. "go" alone changes nothing until "back" arrives in
    // batch 8. PAGE_DOWN leaves the position at 0, and NEXT_SENTENCE goes to 9, the start of "It
    // was a sunny day!". The last number grows by one with each command.
    const QStringList expected{
        line(1, 2, false, {}, 0),
        line(2, 5, false, {}, 0),
        line(3, 11, false, {}, 0),
        line(4, 11, true, u"PAUSE"_s, 1),
        line(5, 11, true, u"PAUSE"_s, 1),
        line(6, 11, false, u"RESUME"_s, 2),
        line(7, 11, false, u"RESUME"_s, 2),
        line(8, 0, false, u"GO_BACK"_s, 3),
        line(9, 0, false, u"GO_BACK"_s, 3),
        line(10, 0, false, u"GO_BACK"_s, 3),
        line(11, 0, false, u"PAGE_DOWN"_s, 4),
        line(12, 0, false, u"RESTART"_s, 5),
        line(13, 9, false, u"NEXT_SENTENCE"_s, 6),
    };
    QCOMPARE(run.lines, expected);
}

void TestFollowTool::voiceCommandsOff() {
    const QString script = write(u"script.txt"_s, u"Say teleprompter pause twice."_s);
    const QString heard = write(u"heard.txt"_s, u"say teleprompter pause"_s);
    const FollowRun run = runFollow({u"--script"_s, script, u"--heard"_s, heard, u"--no-voice-commands"_s});
    QCOMPARE(run.exitCode, 0);
    // With commands off, the wake word and "pause" are ordinary script words: three words are
    // read, nothing pauses and no command is reported.
    QCOMPARE(run.lines, QStringList{line(1, 3, false, {}, 0)});
}

void TestFollowTool::missingFileIsAnError() {
    const QString heard = write(u"heard.txt"_s, u"words"_s);
    const FollowRun run = runFollow({u"--script"_s, m_dir.filePath(u"missing.txt"_s), u"--heard"_s, heard});
    // The heard file exists, so the missing script alone causes the failure, and the error text
    // must name it.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.lines.isEmpty());
    QVERIFY2(run.errors.contains(u"missing.txt"_s), qPrintable(run.errors));
}

// A speech server that answers every window with words in pieces, as whisper.cpp's does (the
// same answer each time, its times fitted into the window): the tracker feeds the engine whole
// words, and no piece or marker fragment.
void TestFollowTool::feedsWordPiecesAsWholeWords() {
    const QString answer =
        QStringLiteral(QUILLORY_SOURCE_DIR "/tests/data/whisper-server/made-here-word-pieces.json");
    QVERIFY(installFakeServer(uR"({"inference": {"body_file": "%1", "fit": true}})"_s.arg(answer)));
    const QString script =
        write(u"script.txt"_s, u"The Marquis de Lafayette arrived in Yorktown, a well-known town."_s);
    QVERIFY(writeLoudWav(u"speech.wav"_s, 8));

    qputenv("QL_WHISPER_DIR", m_dir.filePath(u"whisper"_s).toUtf8());
    const FollowRun run = runFollow(
        {u"--script"_s, script, u"--wav"_s, m_dir.filePath(u"speech.wav"_s), u"--mic"_s, u"file"_s}, 90'000);
    // Removed before the first check; a failure there would return and leave the variable set for
    // the tests that follow.
    qunsetenv("QL_WHISPER_DIR");
    QCOMPARE(run.exitCode, 0);
    QStringList fed;
    // Takes the fed words out of a trace text: "Marquis de" in quotes, followed by the arrow and
    // pos=, yields Marquis and de.
    const QRegularExpression feedText(u"^\"(.*)\" → pos="_s);
    for (const QJsonObject& entry : run.entries()) {
        if (entry.value(u"tag"_s) == u"feed"_s)
            fed << feedText.match(entry.value(u"text"_s).toString()).captured(1).split(u' ');
    }
    // Lookup in the set compares entire words, so "tele" is not found merely because
    // "teleprompter," was fed.
    const QSet<QString> words(fed.begin(), fed.end());
    for (const QString& whole :
         {u"teleprompter,"_s, u"Marquis"_s, u"Lafayette"_s, u"Yorktown."_s, u"well-known"_s})
        QVERIFY2(words.contains(whole), qPrintable(fed.join(u' ')));
    // Word pieces, parts of markers and punctuation on its own must not reach the engine as words.
    for (const QString& piece :
         {u"tele"_s, u"prom"_s,  u"pter"_s,    u"Mar"_s, u"quis"_s, u"fay"_s, u"ette"_s, u"Yorkt"_s,
          u"own"_s,  u"BL"_s,    u"ANK"_s,     u"_"_s,   u"AUD"_s,  u"IO"_s,  u"]"_s,    u"("_s,
          u")"_s,    u"music"_s, u"(music)"_s, u"-"_s,   u","_s,    u"."_s})
        QVERIFY2(!words.contains(piece), qPrintable(fed.join(u' ')));
}

// A live follow that cannot go on exits with 1 and reports no position: a recording it cannot
// read fails before anything starts; a speech server that does not start, or that fails every
// window until the voice gives up, ends in a failure line with the reason, never in a reading
// by the simulated reader.
void TestFollowTool::liveFollowThatCannotGoOnFails_data() {
    QTest::addColumn<QString>("serverBehaviour");
    QTest::addColumn<QString>("wav");
    // How the failure line begins; empty when the tool fails before it prints anything.
    QTest::addColumn<QString>("failure");
    // The server is set to exit here as well, but the recording fails first, so no failure line is
    // expected.
    QTest::newRow("recording missing") << uR"({"exit": 3})"_s << u"missing.wav"_s << QString();
    // The expected text ends with the colon, as the reason that follows it is not compared.
    QTest::newRow("server does not start")
        << uR"({"exit": 3})"_s << u"tone.wav"_s << u"the speech server did not start: "_s;
    // The status and the body of the server's answer must both show up in the failure line.
    QTest::newRow("server fails every window")
        << uR"({"inference": {"status": 500, "body": "broken"}})"_s << u"tone.wav"_s
        << u"voice tracking stopped: whisper-server 500: broken"_s;
}

void TestFollowTool::liveFollowThatCannotGoOnFails() {
    QFETCH(QString, serverBehaviour);
    QFETCH(QString, wav);
    QFETCH(QString, failure);
    QVERIFY(installFakeServer(serverBehaviour));
    // Written for each row, also for the one that asks for missing.wav, which is therefore the one
    // file that does not exist.
    QVERIFY(writeLoudWav(u"tone.wav"_s, 5));
    const QString script = write(u"script.txt"_s, u"Nobody reads this script aloud."_s);

    qputenv("QL_WHISPER_DIR", m_dir.filePath(u"whisper"_s).toUtf8());
    const FollowRun run =
        runFollow({u"--script"_s, script, u"--wav"_s, m_dir.filePath(wav), u"--mic"_s, u"file"_s}, 90'000);
    qunsetenv("QL_WHISPER_DIR");
    QCOMPARE(run.exitCode, 1);
    const QList<QJsonObject> entries = run.entries();
    for (const QJsonObject& entry : entries)
        QVERIFY2(!entry.contains(u"position"_s), qPrintable(run.lines.join(u'\n')));
    // Here the tool gave up before printing: standard output must be empty and the error text must
    // name the recording.
    if (failure.isEmpty()) {
        QVERIFY2(run.lines.isEmpty(), qPrintable(run.lines.join(u'\n')));
        QVERIFY2(run.errors.contains(wav), qPrintable(run.errors));
        return;
    }
    // Guards the call of last() below, which needs a list with at least one entry.
    QVERIFY2(!entries.isEmpty(), qPrintable(run.errors));
    const QJsonObject last = entries.last();
    QVERIFY2(last.value(u"failure"_s).toString().startsWith(failure), qPrintable(run.lines.join(u'\n')));
    // The failure line must carry its time as a number; a missing value would not count as a
    // double.
    QVERIFY(last.value(u"t"_s).isDouble());
}

QTEST_GUILESS_MAIN(TestFollowTool)
#include "test_follow_tool.moc"
