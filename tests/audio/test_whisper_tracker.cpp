/*
 * Tests the tracker that cuts windows from recorded audio, has a server turn them into timed words
 * and feeds the new ones to the script engine. The first tests check its helper functions with
 * plain numbers. The others run the whole tracker in a TrackerRig, with a scripted server and a
 * clock moved by the test, so that a minute of reading needs no real waiting. They build timed
 * words, make audio from them, set the server's behaviour before the run, and afterwards compare
 * the fed words, requests, log lines and stats.
 */
#include "tracker_rig.h"

#include "test_support.h"

#include <QTest>

namespace {

// Gives words that all differ: the first twenty are the plain pool, later ones carry the number of
// the round, so index 20 is "amber1" and index 59 is "timber2". Because no word repeats, comparing
// the fed words with this list reveals one that was lost, doubled or moved.
QStringList numberedWords(int count) {
    static const QStringList pool = {"amber",  "basket", "candle", "dolphin", "ember",   "falcon", "garden",
                                     "harbor", "island", "jungle", "kettle",  "lantern", "meadow", "nectar",
                                     "orchid", "pepper", "quarry", "river",   "saddle",  "timber"};
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(pool[i % pool.size()] +
                     (i < pool.size() ? QString() : QString::number(i / pool.size())));
    return words;
}

} // namespace

class WhisperTrackerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coverageAdjustCases_data();
    void coverageAdjustCases();
    void flushSpanBytesCases_data();
    void flushSpanBytesCases();
    void selectNewWordsBoundaries();
    void rmsAndAmbientFloor();
    void downgradeTest();

    void windowsPlacedWhereTheyWereCut();
    void quietRoomIsGatedAfterCalibration();
    void pausedEngineOpensTheGateAt40();
    void flushOnceAfterSpeechStops_data();
    void flushOnceAfterSpeechStops();
    void shortBufferSendsNothing();
    void voiceCommandResetsTheBuffer();
    void reconnectingAfterThreeFailuresAndBack();
    void givesUpAfterEightFailures();
    void audioErrorHandsOver();
    void slowMachineDowngradesOnce();
    void failedDowngradeStaysOnModel();
    void reportsAndLeavesTheStoppingToItsOwner_data();
    void reportsAndLeavesTheStoppingToItsOwner();
    void timingAdaptsAcrossCycles_data();
    void timingAdaptsAcrossCycles();
    void lostReaderGetsShortWindowsAndMarkedFeedLines();
    void wordsPerMinuteCountsTheLastMinute();
    void seamGuard_data();
    void seamGuard();
};

void WhisperTrackerTest::coverageAdjustCases_data() {
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("hop");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("newHop");
    QTest::addColumn<int>("newWindow");
    // With a hold-back of 0.6 s, a window of 3000 ms has 2400 ms of use. Cycle and hop together
    // take 1500 + 500 = 2000 ms, so nothing changes.
    QTest::newRow("fits") << 1500 << 500 << 3000 << 500 << 3000;
    // 2000 + 500 = 2500 ms is over the usable 2400 ms, but the cycle alone still fits, so giving
    // up the hop is enough.
    QTest::newRow("hop outruns") << 2000 << 500 << 3000 << 0 << 3000;
    // A cycle equal to the usable 2400 ms already counts as too long. With no hop left to drop,
    // the window grows by one step of 500 ms.
    QTest::newRow("cycle outruns, grows") << 2400 << 0 << 3000 << 0 << 3500;
    QTest::newRow("at the limit") << 4000 << 0 << 4500 << 0 << 4500;
    QTest::newRow("grows and drops hop at once") << 2500 << 500 << 3000 << 0 << 3500;
    // A full step would lead to 4700 ms, so it is cut at the limit of 4500 ms.
    QTest::newRow("growth capped") << 4000 << 0 << 4200 << 0 << 4500;
}

void WhisperTrackerTest::coverageAdjustCases() {
    QFETCH(int, cycle);
    QFETCH(int, hop);
    QFETCH(int, window);
    QFETCH(int, newHop);
    QFETCH(int, newWindow);
    QCOMPARE(coverageAdjust(cycle, hop, window), std::make_pair(newHop, newWindow));
}

void WhisperTrackerTest::flushSpanBytesCases_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("backlog");
    QTest::addColumn<qsizetype>("bytes");
    // At 32 bytes per millisecond, 35200 bytes are 1100 ms: the backlog of 800 ms and 300 ms on
    // top.
    QTest::newRow("backlog 0.8 s") << 3000 << 0.8 << qsizetype(35200);
    // The 300 ms that would be left without a backlog are lifted to the minimum of 1000 ms, which
    // is 32000 bytes.
    QTest::newRow("no backlog: one second") << 3000 << 0.0 << qsizetype(32000);
    QTest::newRow("long backlog: the window") << 3000 << 5.0 << qsizetype(96000);
    // 1234.56 + 300 = 1534.56 ms is rounded to 1535 before it is turned into bytes. The result is
    // thus a multiple of 32 and cannot split a 16-bit sample.
    QTest::newRow("rounded to whole ms") << 4500 << 1.23456 << qsizetype(1535 * 32);
}

void WhisperTrackerTest::flushSpanBytesCases() {
    QFETCH(int, window);
    QFETCH(double, backlog);
    QFETCH(qsizetype, bytes);
    QCOMPARE(flushSpanBytes(window, backlog), bytes);
}

void WhisperTrackerTest::selectNewWordsBoundaries() {
    const QList<TimedWord> words = {{"early", 0.5, 1.0},
                                    {"atCommitted", 1.0, 2.0},
                                    {"inside", 2.0, 2.5},
                                    {"atCutoff", 2.5, 3.0},
                                    {"late", 2.9, 3.01}};
    const auto texts = [](const QList<TimedWord>& selected) {
        QStringList words;
        for (const TimedWord& word : selected)
            words.append(word.word);
        return words;
    };
    // A word is chosen by its end time, which must lie after 2.0 and at or before 3.0. Ending
    // exactly at 2.0 is too early and 3.01 is too late. With one open and one closed end, spans
    // that follow each other take a word on their border exactly once.
    QCOMPARE(texts(selectNewWords(words, 2.0, 3.0)), QStringList({"inside", "atCutoff"}));
    QVERIFY(selectNewWords(words, 3.0, 3.0).isEmpty());
    // Start times play no part: a word that began long before the committed time is taken.
    QCOMPARE(texts(selectNewWords({{"long", 0.0, 2.2}}, 2.0, 3.0)), QStringList({"long"}));
}

// The silence appended in the last rms check is 25600 / 32000 = 0.8 s long, just enough to push
// all the speech before it out of the part that is measured.
void WhisperTrackerTest::rmsAndAmbientFloor() {
    QCOMPARE(rmsOf({}), 0.0);
    // Every sample has the same size, so the rms must be exactly 1000. Samples read without their
    // sign or with swapped bytes would give another number.
    QByteArray constant;
    for (int i = 0; i < 100; ++i)
        constant.append("\x18\xfc", 2); // -1000, little-endian
    QCOMPARE(rmsOf(constant), 1000.0);
    QCOMPARE(rmsOf(constant + "\x7f"), 1000.0); // a trailing half sample is ignored
    // Only the last 0.8 s counts.
    QCOMPARE(rmsOf(speechPcm({{"w", 0, 1}}, 1.0) + QByteArray(25600, '\0')), 0.0);

    QCOMPARE(ambientFloor({}), 150.0);
    // Even taken as they are, such low values stay at the minimum: 10 × 1.5 = 15 is far below 150.
    QCOMPARE(ambientFloor({10, 20}), 150.0);
    QCOMPARE(ambientFloor({400, 100, 300, 200, 500}), 300.0); // index floor(5 × 0.25) = 1 → 200 × 1.5
    // Here the index is floor(3 × 0.25) = 0, and 900 × 1.5 = 1350 is held down to the maximum of
    // 500.
    QCOMPARE(ambientFloor({900, 1000, 1100}), 500.0);
}

// Both limits have to be passed, not just reached: a backlog over 2.0 s and a cycle over 2250 ms,
// which is three quarters of the 3000 ms window. The tiny models are refused whatever the numbers
// are, as they are where a downgrade ends.
void WhisperTrackerTest::downgradeTest() {
    QVERIFY(shouldDowngradeModel("base.en", 3000, 2.1, 2251));
    QVERIFY(!shouldDowngradeModel("base.en", 3000, 2.0, 2251));
    QVERIFY(!shouldDowngradeModel("base.en", 3000, 2.1, 2250));
    QVERIFY(!shouldDowngradeModel("tiny.en", 3000, 9.0, 9000));
    // The multilingual models downgrade the same way, base to tiny.
    QVERIFY(shouldDowngradeModel("base", 3000, 2.1, 2251));
    QVERIFY(!shouldDowngradeModel("tiny", 3000, 9.0, 9000));
}

// Answers that take alternately 0.3 s and 1.2 s: each window is placed where it was cut, so no
// word falls between two windows and none is taken twice.
void WhisperTrackerTest::windowsPlacedWhereTheyWereCut() {
    const QStringList texts = numberedWords(60);
    const QList<TimedWord> words = timedWords(texts, 1.0);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 32.0));
    rig.server->answerMs = {300, 1200};
    double sentSeconds = 0;
    rig.tracker->start();
    // Moves the clock one millisecond at a time so that the check below sees each state on the way
    // and not only the last one. Running to the present time does the work that is due without
    // moving on.
    while (rig.clock->nowMs() < 40000 && rig.tracker->playing()) {
        rig.clock->run(rig.clock->nowMs());
        if (!rig.server->requests.isEmpty())
            sentSeconds = rig.server->requests.last().cutSeconds;
        // The committed time may reach the cut of the last window sent but not pass it. Audio
        // recorded while an answer was on its way has not been heard yet, and committing it would
        // lose its words. The tiny allowance is for rounding.
        QVERIFY(rig.tracker->stats().committedSeconds <= sentSeconds + 1e-9);
        rig.clock->advance(1);
    }
    QCOMPARE(rig.fedWords(), texts);
    QCOMPARE(rig.engine.position(), qint64(texts.size()));
    QCOMPARE(rig.tracker->stats().wordsFed, qint64(texts.size()));
}

void WhisperTrackerTest::quietRoomIsGatedAfterCalibration() {
    // A steady hum of rms 200 for 4 s calibrates the floor to 300; speech then opens the gate.
    const QList<TimedWord> words = timedWords({"hello", "there", "friend"}, 6.0);
    // The last two numbers are the levels of the speech and of the hum behind it; 200 × 1.5 = 300
    // is the floor that the log has to name.
    TrackerRig rig("hello there friend", words, speechPcm(words, 9.0, 4000, 200));
    rig.run(9.0);
    const QStringList gate = rig.logLines("gate");
    // Checked before the list is indexed, so that a missing line fails with the log shown.
    QVERIFY2(gate.size() >= 3, qPrintable(gate.join(" | ")));
    QVERIFY(gate[0].startsWith("ambient floor 300 from "));
    QVERIFY2(gate.contains("blocked (rms 200 <= thresh 300)"), qPrintable(gate.join(" | ")));
    QVERIFY(gate.last().startsWith("open (rms "));
    QCOMPARE(rig.fedWords(), QStringList({"hello", "there", "friend"}));
    // Once calibrated, the hum alone sends nothing (one flush of the untaken hum aside).
    qsizetype humRequests = 0;
    // Counts windows cut between 4.5 s, when the calibration is over, and 6.0 s, when the first
    // word begins.
    for (const ScriptedServer::Request& request : rig.server->requests)
        humRequests += request.cutSeconds > 4.5 && request.cutSeconds < 6.0 ? 1 : 0;
    QVERIFY(humRequests <= 1);
}

void WhisperTrackerTest::pausedEngineOpensTheGateAt40() {
    // A whisper of rms 41 against a threshold of 300.
    const QList<TimedWord> words = timedWords({"one", "two"}, 0.2);
    for (const bool paused : {false, true}) {
        TrackerRig rig("one two three", words, speechPcm(words, 6.0, 41, 41));
        // The floor is set by hand because this recording would never lead to it: 41 × 1.5 = 61.5
        // would end at the minimum of 150.
        rig.tracker->_setAmbientFloor(300);
        rig.engine.setPaused(paused);
        rig.run(5.0);
        // Only the engine that is not paused is blocked at 300. While paused, rms 41 just passes
        // the bar of 40, so a spoken command can still be heard.
        QCOMPARE(rig.logLines("gate").contains("blocked (rms 41 <= thresh 300)"), !paused);
        QCOMPARE(rig.server->requests.size() > 2, paused);
        // Pausing lowers the bar that is applied and leaves the calibrated threshold reported by
        // stats() as it was.
        QCOMPARE(rig.tracker->stats().gateThreshold, 300.0);
    }
}

void WhisperTrackerTest::flushOnceAfterSpeechStops_data() {
    QTest::addColumn<bool>("voiceCommands");
    QTest::newRow("voice commands on: one flush") << true;
    QTest::newRow("voice commands off: no flush") << false;
}

void WhisperTrackerTest::flushOnceAfterSpeechStops() {
    QFETCH(bool, voiceCommands);
    const QStringList texts = numberedWords(8);
    const QList<TimedWord> words = timedWords(texts, 0.5);
    // Speech for 4.5 s, then 6 s of silence; the recording continues (the stream does not end).
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 30.0));
    rig.engine.setVoiceCommands(voiceCommands);
    rig.run(10.5);
    qsizetype quietRequests = 0;
    // A window counts as quiet when it is cut more than 0.8 s after the last word. The rms looks
    // back over just that span, so an earlier cut could still contain speech and open the gate in
    // the ordinary way.
    for (const ScriptedServer::Request& request : rig.server->requests)
        quietRequests += request.cutSeconds > words.last().end + 0.8 ? 1 : 0;
    QCOMPARE(quietRequests, voiceCommands ? 1 : 0);
    // The last words have to arrive in both rows, so they must not depend on the flush.
    QCOMPARE(rig.fedWords(), texts);
}

void WhisperTrackerTest::shortBufferSendsNothing() {
    // The audio ends at 0.9 s, below the one second needed for a first window. The clock runs on
    // to 5 s, and the tracker must go on waiting without sending or giving up.
    TrackerRig rig("one two", timedWords({"one"}, 0), speechPcm(timedWords({"one"}, 0), 0.9));
    rig.run(5.0);
    QVERIFY(rig.server->requests.isEmpty());
    QVERIFY(rig.tracker->playing());
}

void WhisperTrackerTest::voiceCommandResetsTheBuffer() {
    const QStringList texts = {"alpha", "bravo", "charlie", "teleprompter", "pause", "delta", "echo"};
    const QList<TimedWord> words = timedWords(texts, 0.5);
    TrackerRig rig("alpha bravo charlie delta echo foxtrot golf", words, speechPcm(words, 8.0));
    double audioAtCommand = -1;
    rig.tracker->start();
    // Stops at the millisecond in which the command fires, because the length of the audio at that
    // moment is what the reset must have committed.
    while (rig.clock->nowMs() < 8000 && audioAtCommand < 0) {
        rig.clock->run(rig.clock->nowMs());
        if (!rig.logLines("command").isEmpty())
            audioAtCommand = rig.tracker->stats().audioSeconds;
        rig.clock->advance(1);
    }
    QCOMPARE(rig.logLines("command"), QStringList({"voice command fired: buffers reset"}));
    // Everything recorded so far is written off. Otherwise the next window would contain the
    // command again and could fire it a second time.
    QCOMPARE(rig.tracker->stats().committedSeconds, audioAtCommand);
    rig.clock->run(8000);
    QVERIFY(rig.engine.paused());
    QCOMPARE(rig.commands, QList<VoiceCommand>{VoiceCommand::PAUSE});
    QCOMPARE(rig.fedWords().count("pause"), 1);
    QCOMPARE(rig.fedWords().count("alpha"), 1);
}

void WhisperTrackerTest::reconnectingAfterThreeFailuresAndBack() {
    const QStringList texts = numberedWords(30);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 16.0));
    // These are request numbers counted from 0: four failures in a row, then answers again.
    rig.server->failing = {0, 1, 2, 3};
    QStringList labels;
    rig.tracker->start();
    // Samples the label once a second, since "reconnecting…" is a passing state that can no longer
    // be seen at the end of the run.
    for (int cycle = 0; cycle < 6; ++cycle) {
        rig.clock->run(rig.clock->nowMs() + 1000);
        labels.append(rig.tracker->modeLabel());
    }
    QCOMPARE(rig.statusChanges, 1);
    QVERIFY(labels.contains("reconnecting…"));
    QCOMPARE(rig.tracker->modeLabel(), QString("listening to your voice"));
    QCOMPARE(rig.logLines("server").first(), QString("error #1: whisper-server 500: busy"));
    QCOMPARE(rig.logLines("server").size(), 4);
    QVERIFY(!rig.positions.isEmpty());
    // Four failures are below the eight at which the tracker gives up, so nothing may be reported
    // to its owner.
    QCOMPARE(rig.failures, 0);
}

void WhisperTrackerTest::givesUpAfterEightFailures() {
    const QStringList texts = numberedWords(40);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 30.0));
    rig.server->failAll = true;
    rig.run(30.0);
    // The owner is told once, at the eighth failure, and no ninth request follows although there
    // is audio for the whole run.
    QCOMPARE(rig.failures, 1);
    // Playing ends because the rig, as the owner, stops the tracker on its report; the test with a
    // passive owner further down shows the tracker still playing after the same failures.
    QVERIFY(!rig.tracker->playing());
    QCOMPARE(rig.server->requests.size(), 8);
    QCOMPARE(rig.logLines("server").last(), QString("error #8: whisper-server 500: busy"));
}

void WhisperTrackerTest::audioErrorHandsOver() {
    const QList<TimedWord> words = timedWords({"one", "two"}, 0.2);
    TrackerRig rig("one two", words, speechPcm(words, 5.0));
    rig.tracker->start();
    rig.clock->stream()->addError(std::make_exception_ptr(std::runtime_error("device unplugged")));
    // Checked before the clock runs at all: the report has to come from within addError and must
    // not wait for the next cycle.
    QCOMPARE(rig.failures, 1);
    QVERIFY(!rig.tracker->playing());
    rig.clock->run(5000);
    QVERIFY(rig.server->requests.isEmpty());
}

void WhisperTrackerTest::slowMachineDowngradesOnce() {
    const QStringList texts = numberedWords(80);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 60.0));
    // Every answer takes 4 s, well over the 2250 ms of downgradeTest, so the tracker falls behind.
    // The old server gets three requests before the switch. Its slow cycles also disturb hop and
    // window, which is why both are compared with their initial values at the end.
    rig.server->answerMs = {4000};
    // The server that the restart hands out. Without it the downgrade fails, as the next test
    // shows.
    rig.replacement = std::make_shared<ScriptedServer>(*rig.clock, words);
    rig.run(40.0);
    QCOMPARE(rig.restarts, QList<QString>({"tiny.en"}));
    QCOMPARE(rig.server->requests.size(), 3);
    QVERIFY(rig.server->stopped);
    QVERIFY(!rig.replacement->requests.isEmpty());
    QCOMPARE(rig.tracker->stats().modelName, QString("tiny.en"));
    QCOMPARE(rig.tracker->modeLabel(), QString("listening to your voice (tiny.en, auto)"));
    const QStringList model = rig.logLines("model");
    QCOMPARE(model.size(), 2);
    QVERIFY2(model[0].startsWith("downgrading base.en→tiny.en: cycle EMA 4000ms, backlog "),
             qPrintable(model[0]));
    QCOMPARE(model[1], QString("downgrade complete — tracking on tiny.en"));
    // The fast replacement is never downgraded again and runs with the initial timing restored.
    QCOMPARE(rig.tracker->stats().hopMs, 500);
    QCOMPARE(rig.tracker->stats().windowMs, 3000);
}

void WhisperTrackerTest::failedDowngradeStaysOnModel() {
    const QStringList texts = numberedWords(80);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 60.0));
    rig.server->answerMs = {4000};
    rig.run(60.0);
    // One entry only, although the server stays slow for the whole minute: a downgrade that failed
    // is not tried again.
    QCOMPARE(rig.restarts, QList<QString>({"tiny.en"}));
    QCOMPARE(rig.tracker->stats().modelName, QString("base.en"));
    QCOMPARE(rig.tracker->modeLabel(), QString("listening to your voice (base.en, auto)"));
    QCOMPARE(rig.logLines("model").last(),
             QString("downgrade failed: no tiny.en model installed — staying on base.en"));
    // The old server may be stopped only once a new one has taken over. It must still be running
    // here and get more than the three requests that led to the attempt.
    QVERIFY(!rig.server->stopped);
    QVERIFY(rig.server->requests.size() > 3);
}

// The tracker stops nothing it did not start: under an owner that ignores its reports, the
// servers are still running and the tracker still plays; after the eighth failure it sends
// nothing more, and a downgrade reports the server it left and the one it moved to.
void WhisperTrackerTest::reportsAndLeavesTheStoppingToItsOwner_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failures");
    QTest::addColumn<qsizetype>("replaced");
    QTest::newRow("eighth failed cycle") << "server error" << 1 << qsizetype(0);
    QTest::newRow("audio stream error") << "audio error" << 1 << qsizetype(0);
    QTest::newRow("downgrade") << "slow server" << 0 << qsizetype(1);
}

void WhisperTrackerTest::reportsAndLeavesTheStoppingToItsOwner() {
    QFETCH(QString, fault);
    const QStringList texts = numberedWords(80);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 40.0));
    // This owner does nothing when it gets a report, so whatever is stopped afterwards would have
    // been stopped by the tracker itself.
    rig.passiveOwner = true;
    rig.replacement = std::make_shared<ScriptedServer>(*rig.clock, words);
    rig.server->failAll = fault == "server error";
    if (fault == "slow server")
        rig.server->answerMs = {4000};
    rig.tracker->start();
    if (fault == "audio error")
        rig.clock->stream()->addError(std::make_exception_ptr(std::runtime_error("device unplugged")));
    rig.clock->run(30000);
    // QTEST takes the expected value from the row's column of that name, which is why these two
    // columns are not fetched above.
    QTEST(rig.failures, "failures");
    QTEST(rig.replaced.size(), "replaced");
    QVERIFY(!rig.server->stopped);
    QVERIFY(!rig.replacement->stopped);
    QVERIFY(rig.tracker->playing());
    if (fault == "server error")
        QCOMPARE(rig.server->requests.size(), 8);
    if (fault == "slow server") {
        // Pointers are compared, so the report must name the very objects: first the server that
        // was left, then the one that took over.
        QVERIFY(rig.replaced[0].first == rig.server);
        QVERIFY(rig.replaced[0].second == rig.replacement);
    }
}

// Cycles that take the answer times given, in turn: the hop, the window and the growth latch
// move as their log lines say, within the tracker's timing.
void WhisperTrackerTest::timingAdaptsAcrossCycles_data() {
    QTest::addColumn<QList<qint64>>("answerMs");
    QTest::addColumn<double>("holdBack");
    QTest::addColumn<int>("maxWindow");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("hop");
    const QString config = "config: tracker window=3000ms hop=500ms holdBack=0.6s holdBackFlushOnStreamEnd "
                           "adaptiveWindow<=4500ms model=tiny.en";
    const auto hopDrop = [](int cycle) {
        return QString("hop: hop 500→0ms: cycle %1ms + hop outruns the usable window — audio was falling "
                       "through the gap")
            .arg(cycle);
    };
    const auto grew = [](int window, int cycle) {
        return QString("window: grew to %1ms (cycle was %2ms)").arg(window).arg(cycle);
    };
    QTest::newRow("fast cycles change nothing")
        << QList<qint64>{300} << 0.6 << 4500 << QStringList{config} << 3000 << 500;
    // 2000 + 500 = 2500 ms is over the usable 3000 - 600 = 2400 ms, while 2000 ms alone fits, so
    // the hop goes and the window stays.
    QTest::newRow("cycle and hop outrun the window: the hop drops")
        << QList<qint64>{2000} << 0.6 << 4500 << QStringList{config, hopDrop(2000)} << 3000 << 0;
    // The cycle of 4000 ms exceeds the usable part of each window on the way, 2400, 2900 and 3400
    // ms. At 4500 ms it still exceeds 3900 ms, but the limit ends the growth.
    QTest::newRow("slow cycles grow the window to its limit")
        << QList<qint64>{4000} << 0.6 << 4500
        << QStringList{config, hopDrop(4000), grew(3500, 4000), grew(4000, 4000), grew(4500, 4000)} << 4500
        << 0;
    // After the first growth 3500 - 600 = 2900 ms are usable. The cycle of 3300 ms is over that
    // too, but it is 800 ms slower than the 2500 ms at which the window grew, so the window stays
    // at 3500 ms and does not go on to 4000 ms.
    QTest::newRow("a cycle 750 ms slower than at the last growth latches it")
        << QList<qint64>{2500, 3300} << 0.6 << 4500
        << QStringList{config, hopDrop(2500), grew(3500, 2500),
                       "window: growth latched at 3500ms — decode cost outpaces coverage gain on this "
                       "machine"}
        << 3500 << 0;
    QTest::newRow("the timing's limit holds")
        << QList<qint64>{4000} << 0.6 << 3500
        << QStringList{QString(config).replace("4500ms", "3500ms"), hopDrop(4000), grew(3500, 4000)} << 3500
        << 0;
    // A usable window of 2.7 s instead of 2.4 s: a 2.6 s cycle no longer grows the window.
    QTest::newRow("the timing's hold-back sets the usable window")
        << QList<qint64>{2600} << 0.3 << 4500
        << QStringList{QString(config).replace("0.6s", "0.3s"), hopDrop(2600)} << 3000 << 0;
}

void WhisperTrackerTest::timingAdaptsAcrossCycles() {
    QFETCH(QList<qint64>, answerMs);
    QFETCH(double, holdBack);
    QFETCH(int, maxWindow);
    QFETCH(QStringList, lines);
    QFETCH(int, window);
    QFETCH(int, hop);
    const QStringList texts = numberedWords(60);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerTiming timing;
    timing.holdBackSeconds = holdBack;
    timing.maxWindowMs = maxWindow;
    // The tiny.en model cannot be downgraded, so no change of server can reset the timing in the
    // middle of a row.
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 30.0), "tiny.en", timing);
    rig.server->answerMs = answerMs;
    rig.run(22.0);
    // With answers of 4 s and no hop, 22 s leave room for five requests. With fewer, the later
    // steps of a row might never have been reached.
    QVERIFY(rig.server->requests.size() >= 5);
    // The three tags are read as one list, so the order of the changes counts as well: the hop has
    // to go before the window grows.
    QCOMPARE(rig.logLines(QStringList{"config", "hop", "window"}), lines);
    QCOMPARE(rig.tracker->stats().windowMs, window);
    QCOMPARE(rig.tracker->stats().hopMs, hop);
}

// Speech that is not the script: the engine gets lost, the feed lines say so with the best
// candidate, and the windows shrink to 2 s.
void WhisperTrackerTest::lostReaderGetsShortWindowsAndMarkedFeedLines() {
    const QStringList script = numberedWords(40);
    const QStringList noise = {"zebra", "walrus", "yodel", "vortex", "umbra", "tundra"};
    QStringList spoken;
    // Sixteen words that are not in the script come first, so the engine is already lost when the
    // near matches are heard. The ten after them keep it from finding its place again before the
    // run ends.
    for (int i = 0; i < 16; ++i)
        spoken.append(noise[i % noise.size()]);
    spoken += QStringList{"harbour", "islands", "jingle"}; // near "harbor island jungle"
    for (int i = 0; i < 10; ++i)
        spoken.append(noise[i % noise.size()]);
    const QList<TimedWord> words = timedWords(spoken, 0.2);
    TrackerRig rig(script.join(u' '), words, speechPcm(words, 16.0));
    rig.run(14.0);
    QVERIFY(rig.engine.lost());
    const QStringList feed = rig.logLines("feed");
    QVERIFY2(feed.contains("\"harbour islands\" → pos=0 (LOST) best=0.18@9x2"), qPrintable(feed.join(" | ")));
    // The first unknown words do not yet make the engine lost, so their line carries neither the
    // mark nor a candidate.
    QCOMPARE(feed.first(), QString("\"zebra walrus\" → pos=0"));
    // The first window is the one second buffered; once lost, windows are 2 s, not 3 s.
    QCOMPARE(rig.server->requests.first().seconds, 1.0);
    QCOMPARE(rig.server->requests.last().seconds, 2.0);
}

void WhisperTrackerTest::wordsPerMinuteCountsTheLastMinute() {
    const QStringList texts = numberedWords(20);
    const QList<TimedWord> words = timedWords(texts, 0.2);
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, 12.0));
    rig.run(15.0);
    // Stopping the tracker keeps further words from being fed while the clock is moved on below.
    testing::await(rig.tracker->stop());
    const qint64 fed = rig.tracker->stats().wordsFed;
    QVERIFY(fed > texts.size() / 2);
    QCOMPARE(rig.tracker->stats().wordsPerMinute, fed);
    const qint64 lastFeed = rig.tracker->_wordTimesMs().last();
    // Moves to 59999 ms after the last feed, where only the last batch is still inside the minute.
    // The time already passed is subtracted because advance() takes a distance and not a target.
    rig.clock->advance(lastFeed + 59999 - rig.clock->nowMs());
    const int lastBatch = rig.tracker->stats().wordsPerMinute;
    QVERIFY2(lastBatch > 0 && lastBatch < fed, qPrintable(QString::number(lastBatch)));
    // Two milliseconds more make it 60001 ms, and the last batch drops out as well.
    rig.clock->advance(2);
    QCOMPARE(rig.tracker->stats().wordsPerMinute, 0);
    // Old times are removed and not merely left out of the count, so the list does not grow with
    // the length of a reading.
    QVERIFY(rig.tracker->_wordTimesMs().isEmpty());
}

// A word near one window's cut that the next window hears at moved times reaches the engine
// once; a word the reader says twice reaches it twice.
void WhisperTrackerTest::seamGuard_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<double>("lateEdge");
    QTest::addColumn<bool>("guarded");
    QTest::newRow("heard again at moved times: fed once") << numberedWords(30) << 0.08 << true;
    // When every word is the same, the text cannot tell a word heard twice from a word said twice.
    // Dropping each repeat would lose real words, and dropping none would feed some of them
    // double.
    QTest::newRow("said again and again, heard at moved times: each fed")
        << QStringList(30, QStringLiteral("go")) << 0.08 << true;
    // Without moved times no word is heard twice, so the guard has no reason to act and must not
    // log anything.
    QTest::newRow("said again and again: each fed") << QStringList(30, QStringLiteral("go")) << 0.0 << false;
}

void WhisperTrackerTest::seamGuard() {
    QFETCH(QStringList, texts);
    QFETCH(double, lateEdge);
    QFETCH(bool, guarded);
    const QList<TimedWord> words = timedWords(texts, 0.5);
    // Three seconds of quiet follow the last word, and the run goes on for three more, so that the
    // last windows can be cut and answered before the words are compared.
    TrackerRig rig(texts.join(u' '), words, speechPcm(words, words.last().end + 3));
    rig.server->lateEdgeSeconds = lateEdge;
    rig.run(words.last().end + 6);
    QCOMPARE(rig.fedWords(), texts);
    // The log must show the guard at work exactly in the rows with moved times. Otherwise the
    // comparison above could pass without the guard ever being needed.
    QCOMPARE(!rig.logLines("seam").isEmpty(), guarded);
}

QTEST_GUILESS_MAIN(WhisperTrackerTest)
#include "test_whisper_tracker.moc"
