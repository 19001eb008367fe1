#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

const QString fixtureScript =
    QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima "
                   "mike november oscar papa quebec romeo sierra tango uniform victor");

// A speaker over a script of distinct words. For every report it records the index of the
// last word the engine was given, which tells the batches apart.
struct Run {
    explicit Run(const QString& text)
        : engine(text), words(text.split(' ', Qt::SkipEmptyParts)),
          speaker(engine, words, [this](qint64 position, std::optional<VoiceCommand>) {
              lastFed << words.indexOf(engine.heard().last());
              reportedEnginePosition = reportedEnginePosition && position == engine.position();
          }) {
        engine.setVoiceCommands(false);
    }
    Engine engine;
    QStringList words;
    QList<qsizetype> lastFed;
    bool reportedEnginePosition = true;
    SimulatedSpeaker speaker;
};

} // namespace

class TestSimulatedSpeaker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheWholeScriptInBatchesOfOneOrTwo();
    void scriptsTooShortToTick_data();
    void scriptsTooShortToTick();
    void stopAndRestartContinuesWithTheNextWord();
    void readsOnFromWhereTheEngineWasMoved_data();
    void readsOnFromWhereTheEngineWasMoved();
};

void TestSimulatedSpeaker::readsTheWholeScriptInBatchesOfOneOrTwo() {
    Run run(fixtureScript);
    QVERIFY(!run.speaker.playing());
    QCOMPARE(run.speaker.modeLabel(), "tracking (simulated voice)");
    QElapsedTimer clock;
    clock.start();
    run.speaker.start();
    run.speaker.start(); // a second start changes nothing
    QVERIFY(run.speaker.playing());
    QTRY_VERIFY_WITH_TIMEOUT(!run.speaker.playing(), 10000);

    const qsizetype total = run.words.size();
    QCOMPARE(run.lastFed.last(), total - 1);
    qsizetype previous = -1;
    for (qsizetype index : std::as_const(run.lastFed)) {
        QVERIFY2(index - previous == 1 || index - previous == 2, qPrintable(QString::number(index)));
        previous = index;
    }
    QCOMPARE(run.engine.position(), total);
    QVERIFY(run.reportedEnginePosition);
    // One word or two per 120 ms tick, plus the tick that finds the end: a single timer.
    QVERIFY(run.lastFed.size() >= (total + 1) / 2 && run.lastFed.size() <= total);
    QVERIFY(clock.elapsed() >= 120 * (run.lastFed.size() + 1) - 20);
    // With 22 words, a speaker that never draws a two-word batch is vanishingly unlikely.
    QVERIFY(run.lastFed.size() < total);
}

void TestSimulatedSpeaker::scriptsTooShortToTick_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<qsizetype>>("lastFed");
    QTest::newRow("empty") << "" << QList<qsizetype>{};
    QTest::newRow("one word") << "hello" << QList<qsizetype>{0};
}

void TestSimulatedSpeaker::scriptsTooShortToTick() {
    QFETCH(QString, script);
    QFETCH(QList<qsizetype>, lastFed);
    Run run(script);
    run.speaker.start();
    QTRY_VERIFY(!run.speaker.playing());
    QCOMPARE(run.lastFed, lastFed);
    QCOMPARE(run.engine.heard().size(), lastFed.size());

    // Restarted at the end, it runs one period and stops itself without feeding anything.
    run.speaker.start();
    QVERIFY(run.speaker.playing());
    QTRY_VERIFY(!run.speaker.playing());
    QCOMPARE(run.lastFed, lastFed);
}

void TestSimulatedSpeaker::stopAndRestartContinuesWithTheNextWord() {
    Run run(fixtureScript);
    testing::await(run.speaker.stop()); // stopping a stopped speaker completes at once
    QVERIFY(!run.speaker.playing());

    run.speaker.start();
    QTRY_VERIFY(!run.lastFed.isEmpty());
    testing::await(run.speaker.stop());
    QVERIFY(!run.speaker.playing());
    const qsizetype fed = run.lastFed.size();
    const qsizetype stoppedAt = run.lastFed.last();
    QTest::qWait(300);
    QCOMPARE(run.lastFed.size(), fed);

    run.speaker.start();
    QTRY_VERIFY(run.lastFed.size() > fed);
    const qsizetype next = run.lastFed[fed];
    QVERIFY2(next == stoppedAt + 1 || next == stoppedAt + 2, qPrintable(QString::number(next)));
    testing::await(run.speaker.stop());
}

// After Page Up to the start it went on feeding the words after the old place, so nothing
// moved for seconds and then the text jumped past where the user had gone.
void TestSimulatedSpeaker::readsOnFromWhereTheEngineWasMoved_data() {
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("readToTheEnd");
    QTest::addColumn<qint64>("moveTo");
    QTest::newRow("back to the start while paused") << true << false << qint64(0);
    QTest::newRow("forward while reading") << false << false << qint64(15);
    QTest::newRow("back after the end") << false << true << qint64(3);
}

void TestSimulatedSpeaker::readsOnFromWhereTheEngineWasMoved() {
    QFETCH(bool, stopFirst);
    QFETCH(bool, readToTheEnd);
    QFETCH(qint64, moveTo);
    Run run(fixtureScript);
    run.speaker.start();
    if (readToTheEnd)
        QTRY_VERIFY_WITH_TIMEOUT(!run.speaker.playing(), 10000);
    else
        QTRY_VERIFY(run.lastFed.size() >= 3);
    if (stopFirst)
        testing::await(run.speaker.stop());
    const qsizetype fed = run.lastFed.size();
    run.engine.moveTo(moveTo);
    run.speaker.start();
    QTRY_VERIFY(run.lastFed.size() > fed);
    const qsizetype next = run.lastFed[fed];
    QVERIFY2(next == moveTo || next == moveTo + 1, qPrintable(QString::number(next)));
    testing::await(run.speaker.stop());
}

QTEST_GUILESS_MAIN(TestSimulatedSpeaker)
#include "test_simulated_speaker.moc"
