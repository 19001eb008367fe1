/*
 * Checks the text that accompanies a transcription request: a stretch of the script around the
 * reading position, followed by the wake and command phrases on lines of their own. The first test
 * checks where the stretch is cut, the second when ScriptContext keeps its text and when it makes
 * a new one, and the third that a running tracker sends that text with its requests.
 */
#include "audio/script_context.h"
#include "engine/align.h"
#include "engine/voice_commands.h"
#include "test_support.h"
#include "tracker_rig.h"

#include <QTest>

// The script context the tracker sends with every transcription request.
class TestScriptContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsAroundThePosition_data();
    void cutsAroundThePosition();
    void keptUntilThePositionMovesOnOrThePhrasesChange();
    void trackerSendsItWithEveryRequest();
};

namespace {

// Each word is different (w0, w1, w2), so a cut that is off by a single word changes the text.
QStringList numbered(qsizetype count) {
    QStringList words;
    for (qsizetype i = 0; i < count; ++i)
        words << QStringLiteral("w%1").arg(i);
    return words;
}

// The order matters, since the expected text is compared as a whole. The custom wakes are read
// from the engine at each call and so follow a change.
QList<QStringList> commandLines(const Engine& engine) {
    return builtInWakeVariants() + engine.customWakes() + voiceCommandPhrases();
}

} // namespace

void TestScriptContext::cutsAroundThePosition_data() {
    QTest::addColumn<qsizetype>("words");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::newRow("short script: all of it") << qsizetype(40) << qint64(20) << qsizetype(0) << qsizetype(40);
    QTest::newRow("start") << qsizetype(1000) << qint64(0) << qsizetype(0) << qsizetype(600);
    // The stretch runs from 100 words before the position to 600 after it, clipped to the script:
    // 300 gives 200 to 900, while 950 gives 850 to 1000 instead of 1550.
    QTest::newRow("middle") << qsizetype(1000) << qint64(300) << qsizetype(200) << qsizetype(900);
    QTest::newRow("near the end") << qsizetype(1000) << qint64(950) << qsizetype(850) << qsizetype(1000);
    QTest::newRow("past the end") << qsizetype(1000) << qint64(1000) << qsizetype(900) << qsizetype(1000);
}

void TestScriptContext::cutsAroundThePosition() {
    QFETCH(qsizetype, words);
    QFETCH(qint64, position);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const QStringList script = numbered(words);
    const QString expected = script.mid(from, to - from).join(' ') + "\nteleprompter\ngo back";
    QCOMPARE(scriptContextText(script, position, {{"teleprompter"}, {"go", "back"}}), expected);
}

void TestScriptContext::keptUntilThePositionMovesOnOrThePhrasesChange() {
    Engine engine(numbered(1000).join(' '));
    ScriptContext context;
    // The argument is the position at which the text was last cut, which can lie behind the
    // engine's present one.
    const auto expectedAt = [&](qint64 cut) {
        return scriptContextText(engine.words(), cut, commandLines(engine));
    };

    QCOMPARE(context.textFor(engine), expectedAt(0));
    // At 200 words past the last cut the old text is still used; at 201 it is cut afresh. The jump
    // back to 0 also brings a new cut.
    engine.moveTo(200);
    QCOMPARE(context.textFor(engine), expectedAt(0));
    engine.moveTo(201);
    QCOMPARE(context.textFor(engine), expectedAt(201));
    engine.moveTo(0);
    QCOMPARE(context.textFor(engine), expectedAt(0));

    // The position stays at 0 here, so only the changed phrases can cause the new text.
    engine.setCustomWakes({{"hey", "prompter"}});
    QVERIFY(context.textFor(engine).contains("\nhey prompter\n"));
    // Without voice commands all the phrases go, the custom wake included, and just the first 600
    // words remain.
    engine.setVoiceCommands(false);
    QCOMPARE(context.textFor(engine), numbered(600).join(' '));
}

void TestScriptContext::trackerSendsItWithEveryRequest() {
    const QStringList texts = numbered(30);
    const QList<TimedWord> words = timedWords(texts, 1.0);
    TrackerRig rig(texts.join(' '), words, speechPcm(words, 18.0));
    rig.run(20);
    QVERIFY(rig.engine.position() > 20);
    QVERIFY(rig.server->requests.size() > 3);
    // With 30 words the stretch is the whole script, and the position cannot get 200 words ahead,
    // so one text holds for all requests. The checks above make sure that there are requests to
    // compare.
    const QString expected = scriptContextText(rig.engine.words(), 0, commandLines(rig.engine));
    for (const ScriptedServer::Request& request : rig.server->requests)
        QCOMPARE(request.scriptContext, expected);
}

QTEST_GUILESS_MAIN(TestScriptContext)
#include "test_script_context.moc"
