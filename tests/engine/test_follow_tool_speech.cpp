#include "follow_run.h"
#include "test_support.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// quillory-follow following real read speech live, over the speech server that ships with the
// app, the recording fed at real-time pace.
class TestFollowToolSpeech : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsReadSpeechToTheEnd();
};

void TestFollowToolSpeech::followsReadSpeechToTheEnd() {
    const QString clip = u"speech/ljspeech_LJ001_printing_en/LJ001-0011"_s;
    // The clip's length in seconds (144,378 bytes of 16 kHz mono), as the tool rounds its times.
    constexpr double clipSeconds = 4.512;
    qputenv("QL_WHISPER_DIR", testing::binary(u"whisper"_s).toUtf8());
    const FollowRun run = runFollow({u"--script"_s, testing::fixture(clip + u".txt"_s), u"--wav"_s,
                                     testing::fixture(clip + u".wav"_s), u"--mic"_s, u"file"_s},
                                    120'000);
    qunsetenv("QL_WHISPER_DIR");
    const QString output = run.lines.join(u'\n') + u'\n' + run.errors;
    QCOMPARE(run.exitCode, 0);

    const QList<QJsonObject> entries = run.entries();
    QVERIFY2(!entries.isEmpty(), qPrintable(output));
    QList<int> positions;
    double lastT = 0;
    for (const QJsonObject& entry : entries.first(entries.size() - 1)) {
        QVERIFY2(!entry.contains(u"failure"_s), qPrintable(output));
        const double t = entry.value(u"t"_s).toDouble(-1);
        QVERIFY2(t >= lastT && t <= clipSeconds, qPrintable(output));
        lastT = t;
        if (entry.contains(u"position"_s)) {
            const int position = entry.value(u"position"_s).toInt();
            QVERIFY2(positions.isEmpty() || position >= positions.last(), qPrintable(output));
            positions.append(position);
        }
    }
    // "it is of the first importance that the letter used should be fine in form;"
    QVERIFY2(positions.size() >= 3, qPrintable(output));
    const QJsonObject done = entries.last();
    QCOMPARE(done.value(u"done"_s), QJsonValue(true));
    QCOMPARE(done.value(u"words"_s).toInt(), 15);
    QCOMPARE(done.value(u"position"_s).toInt(), positions.last());
    QVERIFY2(positions.last() >= 12, qPrintable(output));
}

QTEST_GUILESS_MAIN(TestFollowToolSpeech)
#include "test_follow_tool_speech.moc"
