#include "audio/replay_clock.h"
#include "audio/steady_scroll.h"
#include "engine/align.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// A script of made-up words that look nothing alike, so the engine takes each word as it is fed
// (words that differ in a letter or two it holds back until the next one tells them apart).
QString script(int words) {
    static const QString consonants = QStringLiteral("bdfgklmnprstvz");
    static const QString vowels = QStringLiteral("aeiou");
    QRandomGenerator random(27);
    QStringList list;
    while (list.size() < words) {
        QString word;
        for (int syllable = 0; syllable < 3; ++syllable) {
            word += consonants[random.bounded(int(consonants.size()))];
            word += vowels[random.bounded(int(vowels.size()))];
        }
        if (!list.contains(word))
            list.append(word);
    }
    return list.join(u' ');
}

// A steady scroll over the script on a clock the test moves.
struct Rig {
    Rig(int words, int wordsPerMinute)
        : engine(script(words)), words(script(words).split(u' ', Qt::SkipEmptyParts)),
          scroll(
              engine, this->words,
              [this](qint64 position, std::optional<VoiceCommand>) {
                  reports.append(position);
                  reportedEnginePosition = reportedEnginePosition && position == engine.position();
              },
              clock.timer(), wordsPerMinute) {
        engine.setVoiceCommands(false);
    }

    void wait(qint64 ms) {
        const qint64 until = clock.nowMs() + ms;
        clock.run(until);
        clock.advance(until - clock.nowMs());
    }

    ReplayClock clock;
    Engine engine;
    QStringList words;
    QList<qint64> reports;
    bool reportedEnginePosition = true;
    SteadyScroll scroll;
};

} // namespace

class TestSteadyScroll : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAtItsRate_data();
    void readsAtItsRate();
    void stopKeepsThePlace();
    void readsOnFromWhereTheEngineWasMoved();
    void stopsAtTheEnd_data();
    void stopsAtTheEnd();
};

// Words per minute are words per minute: after the time given, the reading has passed exactly
// that many words, the engine was given each of them, one report per word. (The engine may
// hold the newest word back until the next one confirms it.)
void TestSteadyScroll::readsAtItsRate_data() {
    QTest::addColumn<int>("wordsPerMinute");
    QTest::addColumn<QList<qint64>>("changes");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<double>("position");
    QTest::newRow("60 wpm for 10 s") << 60 << QList<qint64>{} << qint64(10000) << 10.0;
    QTest::newRow("140 wpm for a minute") << 140 << QList<qint64>{} << qint64(60000) << 140.0;
    QTest::newRow("140 wpm between words") << 140 << QList<qint64>{} << qint64(3200) << 3200 * 140 / 60000.0;
    QTest::newRow("400 wpm for 1.5 s") << 400 << QList<qint64>{} << qint64(1500) << 10.0;
    // 10 s at 60, then the rate changes to 120 for 10 s more: 10 + 20 words.
    QTest::newRow("rate changed on the way") << 60 << QList<qint64>{120} << qint64(10000) << 30.0;
}

void TestSteadyScroll::readsAtItsRate() {
    QFETCH(int, wordsPerMinute);
    QFETCH(QList<qint64>, changes);
    QFETCH(qint64, ms);
    QFETCH(double, position);
    Rig rig(400, wordsPerMinute);
    QCOMPARE(rig.scroll.modeLabel(), QString("steady scroll"));
    rig.scroll.start();
    rig.scroll.start(); // a second start changes nothing
    QVERIFY(rig.scroll.playing());
    rig.wait(ms);
    for (qint64 rate : changes) {
        rig.scroll.setWordsPerMinute(int(rate));
        rig.wait(ms);
    }
    QCOMPARE(rig.scroll.position(), position);
    const qint64 whole = qint64(std::floor(position));
    QCOMPARE(rig.engine.heard().last(), rig.words[whole - 1]);
    QVERIFY(rig.engine.position() == whole || rig.engine.position() == whole - 1);
    QCOMPARE(rig.reports.size(), whole);
    QVERIFY(rig.reportedEnginePosition);
}

// Stopped halfway through a word, the reading stays there however long the stop lasts, and
// goes on from there.
void TestSteadyScroll::stopKeepsThePlace() {
    Rig rig(100, 120);
    rig.scroll.start();
    rig.wait(2250);
    QCOMPARE(rig.scroll.position(), 4.5);
    QCoro::waitFor(rig.scroll.stop());
    QVERIFY(!rig.scroll.playing());
    rig.wait(60000);
    QCOMPARE(rig.scroll.position(), 4.5);
    QCOMPARE(rig.reports.size(), 4);
    rig.scroll.start();
    rig.wait(250);
    QCOMPARE(rig.scroll.position(), 5.0);
    QCOMPARE(rig.reports.size(), 5);
    QCOMPARE(rig.engine.heard().last(), rig.words[4]);
}

// Manual navigation moves the engine; the reading goes on from there at once, at its rate.
void TestSteadyScroll::readsOnFromWhereTheEngineWasMoved() {
    Rig rig(100, 60);
    rig.scroll.start();
    rig.wait(3000);
    rig.engine.moveTo(50);
    QCOMPARE(rig.scroll.position(), 50.0);
    rig.scroll.engineMoved();
    rig.wait(2000);
    QCOMPARE(rig.scroll.position(), 52.0);
    QCOMPARE(rig.engine.heard().mid(rig.engine.heard().size() - 2), rig.words.mid(50, 2));
    QVERIFY(rig.engine.position() >= 51);
}

void TestSteadyScroll::stopsAtTheEnd_data() {
    QTest::addColumn<int>("words");
    QTest::newRow("ten words") << 10;
    QTest::newRow("no words") << 0;
}

void TestSteadyScroll::stopsAtTheEnd() {
    QFETCH(int, words);
    Rig rig(words, 300);
    rig.scroll.start();
    rig.wait(60000);
    QVERIFY(!rig.scroll.playing());
    QCOMPARE(rig.scroll.position(), double(words));
    QCOMPARE(rig.reports.size(), words);
    QVERIFY(rig.engine.position() >= words - 1);
}

QTEST_GUILESS_MAIN(TestSteadyScroll)
#include "test_steady_scroll.moc"
