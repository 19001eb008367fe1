/*
 * Tests the scroller that moves the display ahead of the confirmed reading position between
 * confirmations. The scroller reads its time from m_now, which the tests advance by hand, so
 * nothing waits and each distance can be worked out exactly. A test confirms a position, which
 * sets the starting point and the rate, and then ticks; the first tick only starts the clock. Hold
 * and backlog are passed with each tick, and the backlog decides how far ahead the display may
 * run.
 */
#include "engine/predictive_scroll.h"

#include <QTest>

using namespace std::chrono_literals;
using std::chrono::microseconds;

class TestPredictiveScroll : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void nothingMovesBeforeAChange();
    void confirmSetsDisplayAndClock();
    void rateFollowsConfirmations_data();
    void rateFollowsConfirmations();
    void leadLimit_data();
    void leadLimit();
    void advancesUpToTheLimitThenStopsAndRetreats();
    void holdStopsOnlyForwardMotion();
    void longGapRestartsTheClock();
    void shrinkingBacklogPullsBack();
    void resetForgetsEverything();

private:
    // Steps the clock and ticks `count` times.
    double tickEvery(microseconds step, int count, bool hold = false, double backlog = 0);

    microseconds m_now{1'000'000'000};
    // The function reads m_now anew at each call, so moving m_now is all it takes to let time
    // pass. m_now is declared first and thus has its value before the scroller is built.
    PredictiveScroller m_scroller{[this] { return m_now; }};
};

// The clock moves before each tick. The result is the display after the last tick, or the
// unchanged display for a count of 0.
double TestPredictiveScroll::tickEvery(microseconds step, int count, bool hold, double backlog) {
    double display = m_scroller.display;
    for (int i = 0; i < count; ++i) {
        m_now += step;
        display = m_scroller.tick(hold, backlog);
    }
    return display;
}

// Qt Test calls this before each test and each data row. They share one object, so without the
// reset the rate and times of one would reach the next.
void TestPredictiveScroll::init() {
    m_now = microseconds{1'000'000'000};
    m_scroller.reset();
}

void TestPredictiveScroll::nothingMovesBeforeAChange() {
    m_scroller.confirm(0);
    QCOMPARE(tickEvery(16ms, 300), 0.0);
    // Position 0 is where the scroller already stands, so confirming it is no change and 4.8
    // seconds of ticks move nothing.
    QCOMPARE(m_scroller.lastChangeAt, std::nullopt);
}

void TestPredictiveScroll::confirmSetsDisplayAndClock() {
    m_scroller.confirm(10);
    QCOMPARE(m_scroller.display, 10.0);
    QCOMPARE(m_scroller.confirmed, 10);
    QCOMPARE(m_scroller.lastChangeAt, m_now);
    // The first confirmation has no earlier one to measure against, so the rate keeps its starting
    // value.
    QCOMPARE(m_scroller.rate, 2.5);
    // The display never lags the engine, but a confirmation behind it does not pull it back.
    m_scroller.display = 14;
    m_now += 1s;
    m_scroller.confirm(12);
    QCOMPARE(m_scroller.display, 14.0);
    // The same position again is no change.
    m_now += 1s;
    m_scroller.confirm(12);
    // The clock still shows the change to 12, one second earlier.
    QCOMPARE(m_scroller.lastChangeAt, m_now - 1s);
}

void TestPredictiveScroll::rateFollowsConfirmations_data() {
    QTest::addColumn<qint64>("gapMicroseconds");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<double>("rate");
    // From position 10, rate 2.5.
    QTest::newRow("4 tokens in 1 s") << qint64(1'000'000) << qint64(14) << 0.65 * 2.5 + 0.35 * 4;
    QTest::newRow("too soon") << qint64(100'000) << qint64(14) << 2.5;
    // 150.999 ms still counts as 150, which is not enough; 151 ms is the first gap that is
    // measured.
    QTest::newRow("150 ms is too soon") << qint64(150'999) << qint64(14) << 2.5;
    // One token in 0.151 s is about 6.62 a second, which mixed with the old rate gives about 3.94.
    QTest::newRow("151 ms") << qint64(151'000) << qint64(11) << 0.65 * 2.5 + 0.35 * (1 / 0.151);
    QTest::newRow("too late") << qint64(7'000'000) << qint64(14) << 2.5;
    QTest::newRow("6 s is too late") << qint64(6'000'000) << qint64(14) << 2.5;
    QTest::newRow("a jump, 30 tokens in 1 s") << qint64(1'000'000) << qint64(40) << 2.5;
    QTest::newRow("backwards") << qint64(1'000'000) << qint64(6) << 2.5;
}

void TestPredictiveScroll::rateFollowsConfirmations() {
    QFETCH(qint64, gapMicroseconds);
    QFETCH(qint64, position);
    QFETCH(double, rate);
    m_scroller.confirm(10);
    m_now += microseconds{gapMicroseconds};
    m_scroller.confirm(position);
    QCOMPARE(m_scroller.rate, rate);
    // Holds for the ignored rows too: a gap or jump that leaves the rate alone still counts as the
    // latest change.
    QCOMPARE(m_scroller.lastChangeAt, m_now);
}

void TestPredictiveScroll::leadLimit_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("backlog");
    QTest::addColumn<double>("cap");
    QTest::newRow("no backlog") << 2.5 << 0.0 << 5.0;
    QTest::newRow("1.6 s") << 2.5 << 1.6 << 5.0;
    QTest::newRow("1.61 s") << 2.5 << 1.61 << 6.0;
    // The rows fit this rule: rate times backlog, rounded up, plus one, kept between 5 and 16.
    // Here 2.5 times 3 is 7.5, rounded up to 8, plus one is 9.
    QTest::newRow("3 s") << 2.5 << 3.0 << 9.0;
    QTest::newRow("4 s at rate 3") << 3.0 << 4.0 << 13.0;
    QTest::newRow("10 s at rate 3") << 3.0 << 10.0 << 16.0;
}

void TestPredictiveScroll::leadLimit() {
    QFETCH(double, rate);
    QFETCH(double, backlog);
    QFETCH(double, cap);
    m_scroller.rate = rate;
    m_scroller.confirm(10);
    // This first tick moves nothing; it hands over the backlog that the limit is worked out from
    // and starts the clock.
    m_scroller.tick(false, backlog);
    QCOMPARE(m_scroller._cap(), cap);
    // Ticks run up to exactly the limit.
    m_scroller.display = 10 + cap - 0.2;
    // At 0.04 or 0.048 a tick, the missing 0.2 is covered in five ticks; the other five must not
    // go beyond the limit.
    QCOMPARE(tickEvery(16ms, 10, false, backlog), 10 + cap);
}

void TestPredictiveScroll::advancesUpToTheLimitThenStopsAndRetreats() {
    m_scroller.confirm(10);
    QCOMPARE(tickEvery(16ms, 1), 10.0); // starts the clock
    // 2.5 tokens a second for 16 ms make 0.04.
    QCOMPARE(tickEvery(16ms, 1), 10.04);
    QCOMPARE(tickEvery(16ms, 24), 11.0);
    // 5 tokens ahead after 2 s, and no further.
    QCOMPARE(tickEvery(16ms, 100), 15.0);
    QCOMPARE(tickEvery(16ms, 30), 15.0);
    // 156 ticks of 16 ms have passed since the confirmation, so the next one is the first beyond
    // 2.5 s.
    QCOMPARE(*m_scroller.lastTickAt - *m_scroller.lastChangeAt, 2496ms);
    // 2.5 s after the change the reader counts as stopped: back at 0.032 a tick.
    QCOMPARE(tickEvery(16ms, 1), 15.0 - 0.032);
    // The way back takes about 156 ticks; the rest show that it ends at the confirmed position and
    // not below it.
    QCOMPARE(tickEvery(16ms, 200), 10.0);
}

void TestPredictiveScroll::holdStopsOnlyForwardMotion() {
    m_scroller.confirm(10);
    tickEvery(16ms, 1);
    QCOMPARE(tickEvery(16ms, 50, true), 10.0);
    m_scroller.display = 13;
    m_scroller.confirm(11); // the limit is now 16
    QCOMPARE(tickEvery(16ms, 50, true), 13.0);
    m_scroller.display = 18;
    // Only 816 ms have passed since the change, so the step back comes from standing beyond 16 and
    // not from a stopped reader.
    QCOMPARE(tickEvery(16ms, 1, true), 18 - 0.032);
}

void TestPredictiveScroll::longGapRestartsTheClock() {
    m_scroller.confirm(10);
    tickEvery(16ms, 1);
    QCOMPARE(tickEvery(16ms, 1), 10.04);
    // A gap of 600 ms is not turned into motion, but the next tick measures from its end. The 500
    // ms below still count in full, 2.5 times 0.5 being 1.25.
    QCOMPARE(tickEvery(600ms, 1), 10.04);
    QCOMPARE(tickEvery(16ms, 1), 10.08);
    QCOMPARE(tickEvery(500ms, 1), 10.08 + 1.25);
}

void TestPredictiveScroll::shrinkingBacklogPullsBack() {
    m_scroller.confirm(10);
    tickEvery(16ms, 1);
    m_scroller.display = 18.5;
    // A backlog of 3 s allows 9 tokens, so the limit is 19; 13 ticks of 0.04 would make 0.52 and
    // are cut off there.
    QCOMPARE(tickEvery(16ms, 13, false, 3), 19.0);
    QCOMPARE(tickEvery(16ms, 1, false, 0), 19 - 0.032);
    // Without backlog the limit falls to 15. The way there takes 124 ticks and ends within 2.5 s
    // of the change, so the display rests at the limit and does not go on to 10.
    QCOMPARE(tickEvery(16ms, 130, false, 0), 15.0);
}

void TestPredictiveScroll::resetForgetsEverything() {
    m_scroller.confirm(10);
    m_now += 1s;
    m_scroller.confirm(14);
    // By now the rate, the backlog and both times differ from their starting values, so each check
    // after the reset can really fail.
    tickEvery(16ms, 5, false, 2);
    m_scroller.reset();
    QCOMPARE(m_scroller.display, 0.0);
    QCOMPARE(m_scroller.confirmed, 0);
    QCOMPARE(m_scroller.rate, 2.5);
    QCOMPARE(m_scroller.backlog, 0.0);
    QCOMPARE(m_scroller.lastChangeAt, std::nullopt);
    QCOMPARE(m_scroller.lastTickAt, std::nullopt);
}

QTEST_GUILESS_MAIN(TestPredictiveScroll)
#include "test_predictive_scroll.moc"
