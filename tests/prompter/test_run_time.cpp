/*
 * Replays scripted timelines against a clock that moves only when told, so reading-time figures
 * and countdown ends can be compared exactly instead of within a tolerance. Most tests are pairs
 * in which a data function fills a table and the function of the same name runs once per row. In
 * the figures test, a row's steps are played in order into a reading-time object, which is asked
 * for its figures after the last one. The countdown test samples the count after each advance and
 * records the clock time at which the end callback fires.
 */
#include "audio/replay_clock.h"
#include "prompter/countdown.h"
#include "prompter/reading_time.h"

#include <QtTest>

namespace {

// One moment of a run as the time sees it: time passes, then the position and whether the
// reading moves are told, or the position was moved by hand.
struct Step {
    qint64 advanceMs = 0;
    qint64 position = 0;
    // Moving is the default, so a plain {ms, position} pair, as the reading helper builds, counts
    // as reading.
    enum Kind { moving, still, jump } kind = moving;
};
using Steps = QList<Step>;

// A reader reading `words` words over `ms`, reporting every `everyMs`, from `from` on.
Steps reading(qint64 from, qint64 words, qint64 ms, qint64 everyMs) {
    Steps steps;
    // Whole reports only: 2000 ms at one per 120 ms gives 16 reports, so the steps span 1920 ms
    // and not 2000. An interval longer than the duration gives no steps.
    const qint64 reports = ms / everyMs;
    // Multiplying before dividing keeps the rounding from adding up, and the last report lands
    // exactly on from + words.
    for (qint64 i = 1; i <= reports; ++i)
        steps.append({everyMs, from + words * i / reports});
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestRunTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data();
    void figures();
    void rateHoldsBetweenBurstsOfReports();
    void clockTexts_data();
    void clockTexts();
    void countdown_data();
    void countdown();
};

// Qt Test checks each value's type against its column, so the rows spell out qsizetype, qint64 and
// the optionals; a plain int would not match.
void TestRunTime::figures_data() {
    QTest::addColumn<qsizetype>("wordCount");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<std::optional<double>>("knownRate");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<std::optional<int>>("wordsPerMinute");
    QTest::addColumn<std::optional<qint64>>("remainingMs");
    QTest::addColumn<double>("progress");

    const std::optional<double> measured;
    const std::optional<int> noRate;
    const std::optional<qint64> noTime;
    // 120 words a minute is two a second: 20 words in 10 s, 80 of 100 left take 40 s.
    QTest::newRow("steady reader") << qsizetype(100) << Steps{{0, 0}} + reading(0, 20, 10000, 500) << measured
                                   << qint64(10000) << std::optional<int>(120) << std::optional<qint64>(40000)
                                   << 0.2;
    QTest::newRow("no rate in the first seconds")
        << qsizetype(100) << Steps{{0, 0}} + reading(0, 8, 4000, 500) << measured << qint64(4000) << noRate
        << noTime << 0.08;
    // The 60 s spent still count neither in the elapsed time nor in the rate: 20 words over 5 s +
    // 5 s is 120 a minute.
    QTest::newRow("a pause is left out")
        << qsizetype(100)
        << Steps{{0, 0}} + reading(0, 10, 5000, 500) + Steps{{0, 10, Step::still}, {60000, 10, Step::still}} +
               Steps{{0, 10}} + reading(10, 10, 5000, 500)
        << measured << qint64(10000) << std::optional<int>(120) << std::optional<qint64>(40000) << 0.2;
    // The 50 words jumped over are not read, but they do move the progress and shorten what is
    // left: 30 words at two a second take 15 s.
    QTest::newRow("a jump is not reading")
        << qsizetype(100)
        << Steps{{0, 0}} + reading(0, 10, 5000, 500) + Steps{{0, 60, Step::jump}} + reading(60, 10, 5000, 500)
        << measured << qint64(10000) << std::optional<int>(120) << std::optional<qint64>(15000) << 0.7;
    // The last 20 s hold 60 words, so 180 a minute, and the 300 words left take 100 s. Averaged
    // over the whole run, the rate would be 120.
    QTest::newRow("the window forgets an earlier pace")
        << qsizetype(380) << Steps{{0, 0}} + reading(0, 20, 20000, 500) + reading(20, 60, 20000, 500)
        << measured << qint64(40000) << std::optional<int>(180) << std::optional<qint64>(100000)
        << 80.0 / 380;
    // A given rate is used even this early, when measuring yields none yet, and is returned
    // unchanged: 975 words left at 750 a minute are 78000 ms.
    QTest::newRow("a known rate") << qsizetype(1000) << Steps{{0, 0}} + reading(0, 25, 2000, 120)
                                  << std::optional<double>(750) << qint64(1920) << std::optional<int>(750)
                                  << std::optional<qint64>(975 * 60000 / 750) << 0.025;
    QTest::newRow("a reader going back reads no words")
        << qsizetype(100) << Steps{{0, 10}} + reading(10, -10, 10000, 500) << measured << qint64(10000)
        << noRate << noTime << 0.0;
    QTest::newRow("no words") << qsizetype(0) << Steps{{0, 0}, {10000, 0}} << measured << qint64(10000)
                              << noRate << noTime << 0.0;
    // Progress follows the position even when no reading time has passed.
    QTest::newRow("never moving") << qsizetype(100) << Steps{{0, 0, Step::still}, {10000, 30, Step::still}}
                                  << measured << qint64(0) << noRate << noTime << 0.3;
}

void TestRunTime::figures() {
    QFETCH(qsizetype, wordCount);
    QFETCH(Steps, steps);
    QFETCH(std::optional<double>, knownRate);
    ReplayClock clock;
    ReadingTime time(clock, wordCount);
    for (const Step& step : steps) {
        // Time moves before the report, so a step's duration belongs to the stretch that ends at
        // its position.
        clock.advance(step.advanceMs);
        if (step.kind == Step::jump)
            time.jumped(step.position);
        else
            time.observe(step.position, step.kind == Step::moving);
    }
    const ReadingTime::Figures figures = time.figures(QStringLiteral("state"), knownRate);
    QCOMPARE(figures.state, QString("state"));
    QTEST(figures.elapsedMs, "elapsedMs");
    QTEST(figures.wordsPerMinute, "wordsPerMinute");
    QTEST(figures.remainingMs, "remainingMs");
    QTEST(figures.progress, "progress");
}

// A voice reports five words every two seconds, and the display asks every 100 ms: the rate
// is 150 words a minute at every frame, before and after each report.
void TestRunTime::rateHoldsBetweenBurstsOfReports() {
    ReplayClock clock;
    ReadingTime time(clock, 1000);
    time.observe(0, true);
    QSet<std::optional<int>> rates;
    for (int frame = 1; frame <= 600; ++frame) {
        clock.advance(100);
        // Integer division makes the bursts: frames 20 to 39 all report word 5, and frame 40
        // reports word 10.
        time.observe(frame / 20 * 5, true);
        // The first 10 s are left out, as the rate is still settling. After that, a single
        // differing frame would add a second member to the set.
        if (frame > 100)
            rates.insert(time.figures({}, std::nullopt).wordsPerMinute);
    }
    QCOMPARE(rates, QSet<std::optional<int>>{150});
}

void TestRunTime::clockTexts_data() {
    QTest::addColumn<std::optional<qint64>>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << std::optional<qint64>() << "—";
    QTest::newRow("zero") << std::optional<qint64>(0) << "0:00";
    QTest::newRow("rounded to the second") << std::optional<qint64>(65499) << "1:05";
    QTest::newRow("half a second up") << std::optional<qint64>(59500) << "1:00";
    QTest::newRow("an hour and more") << std::optional<qint64>(3723000) << "1:02:03";
}

void TestRunTime::clockTexts() {
    QFETCH(std::optional<qint64>, ms);
    QTEST(ReadingTime::clockText(ms), "text");
}

// Time passes in steps; the count shown after each step, and when the countdown ended.
void TestRunTime::countdown_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QList<qint64>>("advances");
    QTest::addColumn<bool>("skipAtTheEnd");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<qint64>("endedAtMs");
    // The count rounds up: with 2001 ms left it shows 3, with 2000 it shows 2, and it reaches 0
    // only at the end itself.
    QTest::newRow("three seconds") << 3 << QList<qint64>{0, 1, 998, 1, 1000, 999, 1} << false
                                   << QList<int>{3, 3, 3, 2, 1, 1, 0} << qint64(3000);
    QTest::newRow("five seconds") << 5 << QList<qint64>{4000, 999, 1} << false << QList<int>{1, 1, 0}
                                  << qint64(5000);
    QTest::newRow("skipped") << 3 << QList<qint64>{1500} << true << QList<int>{2} << qint64(1500);
}

void TestRunTime::countdown() {
    QFETCH(int, seconds);
    QFETCH(QList<qint64>, advances);
    QFETCH(bool, skipAtTheEnd);
    QFETCH(QList<int>, shown);
    ReplayClock clock;
    QList<qint64> ends;
    Countdown countdown(clock.timer(), [&] { ends.append(clock.nowMs()); });
    QVERIFY(!countdown.running());
    countdown.start(seconds);
    QList<int> counts;
    for (qint64 ms : advances) {
        const qint64 until = clock.nowMs() + ms;
        clock.run(until);
        // Covers whatever part of the step the run left, so the count is read exactly at the
        // step's end.
        clock.advance(until - clock.nowMs());
        counts.append(countdown.secondsLeft());
    }
    if (skipAtTheEnd)
        countdown.skip();
    QCOMPARE(counts, shown);
    // If the callback never fired, -1 is compared, which fails the row without reading an empty
    // list.
    QTEST(ends.value(0, -1), "endedAtMs");
    QCOMPARE(ends.size(), 1);
    QVERIFY(!countdown.running());
    // Nothing more: a skip after the end and time going on end nothing again.
    countdown.skip();
    clock.run(clock.nowMs() + 10000);
    clock.advance(10000);
    QCOMPARE(ends.size(), 1);
}

// Needs no GUI application, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestRunTime)
#include "test_run_time.moc"
