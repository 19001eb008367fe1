/*
 * Tests the Engine that follows a reader through a script from batches of heard words. Fixed cases
 * pin down one rule at a time: how far a match may move the position, what evidence it needs, when
 * the reader counts as lost and how sentences are found. Their scripts come from distinctWord, so
 * a heard word matches just the place it was taken from, and setters such as _setUnmatched put the
 * engine straight into the state a rule needs. ReferenceAligner states the matching rules a second
 * time and is compared with the engine step by step on random input. A last test reads a whole
 * text of which few words are heard.
 */
#include "engine/align.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Script word i: nine letters in three runs, so two different words are at least three
// edits apart and neither begins with the other.
QString distinctWord(int i) {
    QString word;
    // The digits of i in base 26, lowest first: 30 gives 4, 1, 0 and so "eeebbbaaa". The last
    // digit is not reduced, so the letters stay within a to z for i below 17576.
    for (int digit : {i % 26, (i / 26) % 26, i / 676})
        word += QString(3, QChar(u'a' + digit));
    return word;
}

QString distinctScript(int count) {
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(distinctWord(i));
    return words.join(u' ');
}

// Script words first … last - 1, as heard.
QStringList heardRange(int first, int last) {
    QStringList heard;
    for (int i = first; i < last; ++i)
        heard.append(distinctWord(i));
    return heard;
}

// The aligner written down rule by rule, without the engine's lookup tables: the engine's
// search must give the same positions and candidates.
class ReferenceAligner {
public:
    explicit ReferenceAligner(const QStringList& scriptWords) : words(scriptWords) {}

    QStringList words;
    // Index of the next word to be read, so it runs from 0 to the number of words; a match whose
    // newest word is script word a leads to a + 1.
    qint64 position = 0;
    QStringList heard;
    // Heard words since a match was last accepted. It grows by whole batches.
    qint64 unmatched = 0;
    bool lost = false;
    std::optional<Candidate> lastCandidate;
    qint64 recoveryStart = 0;
    // Unset means up to the end of the script.
    std::optional<qint64> recoveryEnd;

    void matchWords(const QStringList& newTokens) {
        if (newTokens.isEmpty())
            return;
        heard.append(newTokens);
        // Matching looks at the last ten heard words, so old ones stop weighing on the score.
        if (heard.size() > 10)
            heard = heard.mid(heard.size() - 10);
        const qint64 count = words.size();
        // The window limits where a match may start looking, not where it lies. From position 40
        // it begins at word 36, but with ten heard words the match looks back 18 words from there,
        // which is how a step back to 30 is found.
        auto found = search(std::max<qint64>(0, position - 4), std::min<qint64>(position + 18, count), 0.45,
                            true, false, true);
        // A match that ends at the current position may just be the words that led there, still in
        // the history. With fewer than four words it is no proof that the reader is there, so it
        // counts as a miss. search() has set lastCandidate whenever it returns a result.
        bool stale = found && found->position == position && lastCandidate->count < 4;
        // The counter does not hold this batch yet, so recovery starts with the first batch after
        // fourteen words have gone unmatched.
        if ((!found || stale) && unmatched >= 14) {
            lost = true;
            // Distance earns no bonus or penalty here; a higher threshold and the evidence bar
            // take its place. The call overwrites lastCandidate, even when it finds nothing.
            const auto recovered =
                search(recoveryStart, recoveryEnd.value_or(count), 0.55, false, true, false);
            // A recovery to the place already held is no news. It leaves the earlier outcome, and
            // with it the lost state, as it was.
            if (recovered && recovered->position != position) {
                found = recovered;
                stale = false;
            }
        }
        if (!found || stale) {
            // The whole batch is added, even if some of its words matched somewhere.
            unmatched += newTokens.size();
        } else {
            position = found->position;
            unmatched = 0;
            lost = false;
        }
    }

private:
    // The best alignment from one starting place: its score, the number of matched words and the
    // script index of the newest of them. A count of 0 means that nothing matched.
    struct Run {
        double score;
        qint64 count;
        qint64 newest;
    };

    std::optional<SearchResult> search(qint64 from, qint64 to, double threshold, bool gateBackward,
                                       bool jumpEvidenceBar, bool useProximity) {
        std::optional<Candidate> best;
        for (qint64 a = from; a < to; ++a) {
            const Run run = matchEndingAt(a);
            if (run.count == 0)
                continue;
            // Taken from the newest matched word, not from a, since the match may begin further
            // back than the place where it started looking.
            const qint64 candidate = run.newest + 1;
            const bool backward = candidate < position;
            const qint64 dist = std::abs(candidate - position);
            // Moving back asks for three words and a score of 0.7 before the distance is weighed
            // in, so a repeated phrase does not easily pull the position back.
            if (gateBackward && backward && (run.score < 0.7 || run.count < 3))
                continue;
            // The further the jump, the more words it takes: two up to a distance of 200, six up
            // to 600 and eight beyond.
            if (jumpEvidenceBar && run.count < (dist <= 200 ? 2 : dist <= 600 ? 6 : 8))
                continue;
            double value = run.score;
            if (useProximity) {
                // 10 back costs 0.04 × 2 = 0.08; from 25 back on the cost stays at 0.2.
                if (backward)
                    value += -0.04 * std::min(double(dist) / 5, 5.0);
                else if (dist == 0)
                    value += 0.25;
                else if (dist <= 3)
                    value += 0.15;
                else if (dist <= 8)
                    value += 0.05;
                else
                    value += -0.05 * std::min(double(dist - 8) / 10, 4.0);
            }
            // Strictly greater, so of equal values the earliest place in the script wins. The
            // engine has to break ties the same way.
            if (!best || value > best->value)
                best = Candidate{value, candidate, run.count};
        }
        // Kept even when it fails the test below, because the engine reports rejected candidates
        // as well.
        lastCandidate = best;
        // A single matching word never moves the position, however well it scores.
        if (best && best->value >= threshold && best->count >= 2)
            return SearchResult{best->value, best->position};
        return std::nullopt;
    }

    // Walks back from the newest heard word and from script word a together, pairing each heard
    // word with the nearest script word that resembles it. This is tried with none, one and two of
    // the newest heard words left out, because those may be misheard.
    Run matchEndingAt(qint64 a) const {
        Run best{0, 0, -1};
        const qint64 n = heard.size();
        for (qint64 skip = 0; skip <= 2 && skip < n; ++skip) {
            // Leaves room for script words that were not heard: ten heard words may spread over 18
            // script words before a.
            const qint64 span = qint64(std::floor(double(n - skip) * 1.6)) + 2;
            const qint64 floorIndex = std::max<qint64>(0, a - span);
            qint64 cursor = a;
            qint64 first = -1;
            qint64 count = 0;
            double sum = 0;
            qint64 misses = 0;
            for (qint64 k = n - skip - 1; k >= 0 && cursor >= floorIndex; --k) {
                bool matched = false;
                for (qint64 idx = cursor; idx >= floorIndex; --idx) {
                    const double similarity = wordSim(heard[k], words[idx]);
                    if (similarity > 0) {
                        ++count;
                        sum += similarity;
                        if (first < 0)
                            first = idx;
                        // Going on before the matched word keeps the order and uses no script word
                        // twice. A heard word without a match leaves the cursor where it is.
                        cursor = idx - 1;
                        matched = true;
                        break;
                    }
                }
                // Counts just the newest words, those before the first match; a gap further back
                // already lowers the score through the missing similarity.
                if (!matched && first < 0)
                    ++misses;
            }
            if (count > 0) {
                // Divides by the whole history, not by the words tried, so leaving words out
                // cannot raise the score: seven exact matches among ten heard words give 0.7.
                const double score = sum / double(n) - 0.01 * double(skip) - 0.01 * double(misses);
                if (score > best.score || (score == best.score && count > best.count))
                    best = {score, count, first};
            }
        }
        return best;
    }
};

// Words that are near one another under wordSim, so random texts match often and partly.
const QStringList nearWords{u"the"_s,  u"then"_s,     u"them"_s,    u"they"_s,  u"a"_s,      u"an"_s,
                            u"and"_s,  u"to"_s,       u"too"_s,     u"two"_s,   u"colour"_s, u"color"_s,
                            u"tele"_s, u"prompter"_s, u"its"_s,     u"it's"_s,  u"hello"_s,  u"help"_s,
                            u"cat"_s,  u"cart"_s,     u"reading"_s, u"read"_s,  u"reader"_s, u"on"_s,
                            u"over"_s, u"lover"_s,    u"clover"_s,  u"river"_s, u"rivers"_s, u"driver"_s};

QString randomWord(QRandomGenerator& random) {
    return nearWords[random.bounded(int(nearWords.size()))];
}

} // namespace

class TestAlign : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsAReader();
    void emptyScriptGetsLost();
    void singleHeardTokenNeverMoves();
    void backwardMovesNeedEvidence_data();
    void backwardMovesNeedEvidence();
    void stayingInPlaceNeedsFourWords();
    void recoveryJumpsNeedEvidence_data();
    void recoveryJumpsNeedEvidence();
    void recoveryStaysInsideItsWindow();
    void proximityBonus_data();
    void proximityBonus();
    void recoveryWindowAndMoveToClamp();
    void sentenceStarts_data();
    void sentenceStarts();
    void sentenceNavigation_data();
    void sentenceNavigation();
    void searchMatchesTheRulesOnRandomInput();
    void followsAReaderItHearsFewWordsOf_data();
    void followsAReaderItHearsFewWordsOf();
};

void TestAlign::followsAReader() {
    Engine engine(u"The quick brown fox jumps over the lazy dog."_s);
    QCOMPARE(engine.feed({u"the"_s, u"quick"_s}).position, 2);
    // Two exact words out of two score 1, and being 2 ahead adds 0.15.
    QCOMPARE(engine.lastCandidate(), (Candidate{1.15, 2, 2}));
    // A misheard and a dropped word.
    QCOMPARE(engine.feed({u"Brown,"_s, u"fax"_s, u"over"_s}).position, 6);
    QCOMPARE(engine.unmatched(), 0);
    // The history holds the words in normalized form: "Brown," has lost its capital and its comma.
    QCOMPARE(engine.heard(), (QStringList{u"the"_s, u"quick"_s, u"brown"_s, u"fax"_s, u"over"_s}));
    // Words that belong nowhere leave the position alone.
    QCOMPARE(engine.feed({u"um"_s, u"er"_s}).position, 6);
}

void TestAlign::emptyScriptGetsLost() {
    Engine engine(u" — "_s);
    QVERIFY(engine.words().isEmpty());
    // The fourteenth word brings the counter to 14, but each feed looks at the counter before
    // adding its own words, so the lost state begins with the fifteenth.
    for (int i = 0; i < 14; ++i)
        engine.feed({u"word"_s});
    QCOMPARE(engine.unmatched(), 14);
    QVERIFY(!engine.lost());
    for (int i = 0; i < 3; ++i) {
        engine.feed({u"word"_s});
        QVERIFY(engine.lost());
    }
    QCOMPARE(engine.position(), 0);
    QCOMPARE(engine.lastCandidate(), std::nullopt);
}

void TestAlign::singleHeardTokenNeverMoves() {
    Engine engine(u"one two three"_s);
    QCOMPARE(engine.feed({u"two"_s}).position, 0);
    // The candidate is reported although it was turned down for having one word.
    QCOMPARE(engine.lastCandidate()->count, 1);
    QCOMPARE(engine.unmatched(), 1);
}

void TestAlign::backwardMovesNeedEvidence_data() {
    QTest::addColumn<QStringList>("heard");
    // The digits 1, 2 and 3 match no script word and fill the history up to ten, which brings
    // seven exact words down to 0.7.
    QTest::addColumn<qint64>("position");
    // From position 40; score = matched similarity ÷ history length.
    QTest::newRow("score 0.7, seven words: back to 30")
        << (QStringList{u"1"_s, u"2"_s, u"3"_s} + heardRange(23, 30)) << qint64(30);
    QStringList weaker = QStringList{u"1"_s, u"2"_s, u"3"_s} + heardRange(23, 30);
    weaker[3].chop(2); // a cut-off word scores 0.9: 6.9 ÷ 10
    QTest::newRow("score 0.69: stays") << weaker << qint64(40);
    // Three out of three score 1, and three is the smallest number of words that may move back.
    // The row after this one has the same score but two words.
    QTest::newRow("three words: back to 35") << heardRange(32, 35) << qint64(35);
    QTest::newRow("two words: stays") << heardRange(33, 35) << qint64(40);
}

void TestAlign::backwardMovesNeedEvidence() {
    QFETCH(QStringList, heard);
    QFETCH(qint64, position);
    Engine engine(distinctScript(60));
    engine.moveTo(40);
    QCOMPARE(engine.feed(heard).position, position);
}

void TestAlign::stayingInPlaceNeedsFourWords() {
    Engine engine(distinctScript(30));
    engine.moveTo(10);
    // A starting value other than 0 shows whether the feed adds to the counter or clears it.
    engine._setUnmatched(5);
    QCOMPARE(engine.feed(heardRange(7, 10)).position, 10);
    // A score of 1 plus 0.25 for being in place: a strong value, yet turned down for having three
    // words, so the counter goes from 5 to 8.
    QCOMPARE(engine.lastCandidate(), (Candidate{1.25, 10, 3}));
    QCOMPARE(engine.unmatched(), 8);

    // Emptied so that the next feed is judged on its four words alone. They confirm the place and
    // clear the counter.
    engine._setHeard({});
    QCOMPARE(engine.feed(heardRange(6, 10)).position, 10);
    QCOMPARE(engine.unmatched(), 0);
}

void TestAlign::recoveryJumpsNeedEvidence_data() {
    QTest::addColumn<int>("candidate");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    // From position 0, lost. Leaving out the newest heard words gives candidates one and two
    // tokens nearer with fewer words.
    QTest::newRow("200 away, 2 words") << 200 << 2 << 200;
    // 201 away needs six words. Without the newest word, four words end at 200, where two are
    // enough, and they score 0.8 − 0.01.
    QTest::newRow("201 away, 5 words: 200 with 4") << 201 << 5 << 200;
    // The shorter runs end at 299 and 298, which is still beyond 200 and so needs six words too.
    QTest::newRow("300 away, 5 words") << 300 << 5 << 0;
    QTest::newRow("300 away, 6 words") << 300 << 6 << 300;
    QTest::newRow("600 away, 6 words") << 600 << 6 << 600;
    QTest::newRow("601 away, 7 words: 600 with 6") << 601 << 7 << 600;
    QTest::newRow("700 away, 7 words") << 700 << 7 << 0;
    QTest::newRow("700 away, 8 words") << 700 << 8 << 700;
}

void TestAlign::recoveryJumpsNeedEvidence() {
    QFETCH(int, candidate);
    QFETCH(int, count);
    QFETCH(int, position);
    Engine engine(distinctScript(1000));
    // Starts at the limit, so the first batch already sets off the recovery search.
    engine._setUnmatched(Engine::lostAfter);
    engine.feed(heardRange(candidate - count, candidate));
    QCOMPARE(engine.position(), position);
    // The rows that expect position 0 are those in which no jump is allowed, so it stands for
    // "still lost" here and in the next check.
    QCOMPARE(engine.lost(), position == 0);
    QCOMPARE(engine.unmatched(), position == 0 ? Engine::lostAfter + count : 0);
}

void TestAlign::recoveryStaysInsideItsWindow() {
    Engine engine(distinctScript(200));
    engine.setRecoveryWindow(100, 150);
    engine._setUnmatched(Engine::lostAfter);
    // Found while the end index lies inside the window, even if the match starts before it.
    QCOMPARE(engine.feed(heardRange(97, 103)).position, 103);
    // Left in place, words 99 to 102 would still be in the history and confirm position 103 with
    // four matches: 0.4 − 0.06 + 0.25 = 0.59, above the 0.45 needed. The engine would then not be
    // lost.
    engine._setHeard({});
    engine._setUnmatched(Engine::lostAfter);
    QCOMPARE(engine.feed(heardRange(160, 166)).position, 103);
    QVERIFY(engine.lost());
}

void TestAlign::proximityBonus_data() {
    QTest::addColumn<qint64>("candidate");
    QTest::addColumn<double>("bonus");
    // From position 40.
    QTest::newRow("in place") << qint64(40) << 0.25;
    QTest::newRow("1 ahead") << qint64(41) << 0.15;
    QTest::newRow("3 ahead") << qint64(43) << 0.15;
    QTest::newRow("4 ahead") << qint64(44) << 0.05;
    QTest::newRow("8 ahead") << qint64(48) << 0.05;
    // The first step beyond 8 already turns the bonus into a small penalty, a tenth of 0.05.
    QTest::newRow("9 ahead") << qint64(49) << -0.005;
    // (48 − 8) ÷ 10 = 4 reaches the cap, so 100 ahead costs no more.
    QTest::newRow("48 ahead") << qint64(88) << -0.2;
    QTest::newRow("100 ahead") << qint64(140) << -0.2;
    QTest::newRow("1 back") << qint64(39) << -0.008;
    QTest::newRow("10 back") << qint64(30) << -0.08;
    // 25 ÷ 5 = 5 reaches the cap, so 40 back costs no more.
    QTest::newRow("25 back") << qint64(15) << -0.2;
    QTest::newRow("40 back") << qint64(0) << -0.2;
}

void TestAlign::proximityBonus() {
    QFETCH(qint64, candidate);
    QFETCH(double, bonus);
    // Long enough for every candidate; the bonus depends on the distance alone.
    Engine engine(distinctScript(150));
    engine.moveTo(40);
    QCOMPARE(engine._proximityBonus(candidate), bonus);
}

void TestAlign::recoveryWindowAndMoveToClamp() {
    Engine engine(distinctScript(100));
    engine.setRecoveryWindow(-50, 10);
    QCOMPARE(engine.recoveryStart(), 0);
    QCOMPARE(engine.recoveryEnd(), 10);
    // An end before the start is raised to the start, which leaves an empty window and not a
    // reversed one.
    engine.setRecoveryWindow(90, 40);
    QCOMPARE(engine.recoveryStart(), 90);
    QCOMPARE(engine.recoveryEnd(), 90);
    engine.setRecoveryWindow(120, 300);
    QCOMPARE(engine.recoveryStart(), 100);
    QCOMPARE(engine.recoveryEnd(), 100);

    engine.moveTo(-3);
    QCOMPARE(engine.position(), 0);
    // The position may equal the number of words: everything has been read.
    engine.moveTo(100);
    QCOMPARE(engine.position(), 100);
    engine.moveTo(101);
    QCOMPARE(engine.position(), 100);
}

void TestAlign::sentenceStarts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("starts");
    // The starts are word indexes, not character offsets. The first sentence starts at 0, whatever
    // the text.
    QTest::newRow("three endings") << u"One two. Three four! Five? Six"_s << QList<qint64>{0, 2, 4, 5};
    QTest::newRow("closing quote and bracket")
        << u"He said \"stop.\" Then (aside.) And ”end.” Last"_s << QList<qint64>{0, 3, 5, 7};
    QTest::newRow("curly single quote does not close") << u"It ‘ended.’ Then"_s << QList<qint64>{0};
    // The lone full stop is no word but still ends the sentence, so "b" at index 1 starts the next
    // one.
    QTest::newRow("punctuation piece ends a sentence") << u"a . — b"_s << QList<qint64>{0, 1};
    // The ellipsis ends a sentence before the first word, which adds a second start at 0. Code
    // that walks the starts has to bear equal neighbours.
    QTest::newRow("leading ellipsis gives 0 twice") << u"... Start here."_s << QList<qint64>{0, 0};
    // What counts is the end of a piece of text: the inner stops of "U.S.A." do nothing, its last
    // one starts a sentence at 1.
    QTest::newRow("full stop inside a word") << u"U.S.A. is e.g. big"_s << QList<qint64>{0, 1, 3};
    // No start is added after the last word, so the list does not hold the end of the script.
    QTest::newRow("text ends a sentence") << u"Done."_s << QList<qint64>{0};
    QTest::newRow("empty") << QString() << QList<qint64>{0};
}

void TestAlign::sentenceStarts() {
    QFETCH(QString, text);
    QFETCH(QList<qint64>, starts);
    QCOMPARE(Engine(text).sentenceStarts(), starts);
}

void TestAlign::sentenceNavigation_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("back");
    QTest::addColumn<qint64>("forward");
    // Sentences start at 0, 4 and 8; the script has 13 tokens.
    QTest::newRow("script start") << qint64(0) << qint64(0) << qint64(4);
    QTest::newRow("early in the first sentence") << qint64(2) << qint64(0) << qint64(4);
    QTest::newRow("second sentence start") << qint64(4) << qint64(0) << qint64(8);
    // There is no sentence after the third, so going forward leads to the end of the script.
    QTest::newRow("third sentence start") << qint64(8) << qint64(4) << qint64(13);
    // Up to three words into a sentence, going back leads to the sentence before; from the fourth
    // word on it leads to the start of the current one.
    QTest::newRow("1 into the third") << qint64(9) << qint64(4) << qint64(13);
    QTest::newRow("3 into the third") << qint64(11) << qint64(4) << qint64(13);
    QTest::newRow("4 into the third") << qint64(12) << qint64(8) << qint64(13);
    QTest::newRow("script end") << qint64(13) << qint64(8) << qint64(13);
}

void TestAlign::sentenceNavigation() {
    QFETCH(qint64, position);
    QFETCH(qint64, back);
    QFETCH(qint64, forward);
    Engine engine(u"a b c d. e f g h. i j k l m."_s);
    engine.moveTo(position);
    QCOMPARE(engine.sentenceBack(), back);
    QCOMPARE(engine.sentenceForward(), forward);
    // Both calls just report a target and leave the move to the caller.
    QCOMPARE(engine.position(), position);
}

void TestAlign::searchMatchesTheRulesOnRandomInput() {
    // A fixed seed gives the same input on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // The generated input must reach every branch: moves forward and back, and recoveries.
    int forward = 0;
    int backward = 0;
    int recoveries = 0;
    for (int round = 0; round < 25; ++round) {
        QStringList scriptWords;
        const int length = random.bounded(0, 250);
        for (int i = 0; i < length; ++i)
            scriptWords.append(randomWord(random));
        Engine engine(scriptWords.join(u' '));
        // Takes the words as the engine split them, so both sides search the same list.
        ReferenceAligner reference(engine.words());
        for (int step = 0; step < 200; ++step) {
            const int action = random.bounded(20);
            if (action == 0) {
                engine.moveTo(random.bounded(length + 1));
                // The reference does no clamping of its own, so it takes over the position the
                // engine settled on.
                reference.position = engine.position();
            } else if (action == 1) {
                // The limits may lie outside the script or be in reverse order. The engine puts
                // them right, and the reference copies the result.
                engine.setRecoveryWindow(random.bounded(-20, length + 20), random.bounded(-20, length + 20));
                reference.recoveryStart = engine.recoveryStart();
                reference.recoveryEnd = engine.recoveryEnd();
            } else {
                // Mostly the script read on from a place near the position, with slips.
                QStringList batch;
                // One batch in four starts anywhere in the script, which makes long jumps and
                // recoveries happen; the others start from 3 before to 5 after the position.
                qint64 cursor = random.bounded(4) == 0 ? random.bounded(length + 1)
                                                       : engine.position() + random.bounded(-3, 6);
                const int size = random.bounded(0, 12);
                for (int i = 0; i < size; ++i) {
                    // Outside the script, and one time in five inside it, a random word stands in
                    // for a misheard one.
                    const bool fromScript = cursor >= 0 && cursor < length && random.bounded(5) != 0;
                    batch.append(fromScript ? scriptWords[cursor] : randomWord(random));
                    // One step in eight passes over a script word, as if it had not been heard.
                    cursor += random.bounded(8) == 0 ? 2 : 1;
                }
                const qint64 before = engine.position();
                // Has to be read before the batch is matched, because an accepted match clears the
                // counter.
                const bool wasLost = engine.unmatched() >= Engine::lostAfter;
                engine._matchWords(batch);
                reference.matchWords(batch);
                forward += engine.position() > before;
                backward += engine.position() < before;
                recoveries += wasLost && engine.position() != before;
            }
            QCOMPARE(engine.position(), reference.position);
            // Both must agree on whether there is a candidate before either is dereferenced.
            QCOMPARE(engine.lastCandidate().has_value(), reference.lastCandidate.has_value());
            if (engine.lastCandidate()) {
                // Exactly equal: the same sums in the same order.
                QVERIFY(engine.lastCandidate()->value == reference.lastCandidate->value);
                QCOMPARE(engine.lastCandidate(), reference.lastCandidate);
            }
            QCOMPARE(engine.unmatched(), reference.unmatched);
            QCOMPARE(engine.lost(), reference.lost);
            QCOMPARE(engine.heard(), reference.heard);
        }
    }
    // Without these minimums, a change to the generator could leave the two sides agreeing on
    // input that hardly moves them.
    QVERIFY(forward > 1000);
    QVERIFY(backward > 50);
    QVERIFY(recoveries > 50);
}

// A recognizer in another language than English hears a third of the words, now and then none
// for twenty: the engine for such hearing stays within a line of the reader to the end. With the
// rules for hearing most words it stood still, the words that brought it to its place matching
// there again and again.
void TestAlign::followsAReaderItHearsFewWordsOf_data() {
    QTest::addColumn<int>("gapEvery");
    QTest::addColumn<double>("nearShare");
    // A gapEvery of 0 switches the gaps off.
    QTest::newRow("every third word") << 0 << 0.95;
    // Twenty words unheard leave the position behind by as many until the words after them
    // are heard.
    QTest::newRow("every third word, none for twenty every hundred") << 100 << 0.6;
}

void TestAlign::followsAReaderItHearsFewWordsOf() {
    QFETCH(int, gapEvery);
    QFETCH(double, nearShare);
    QFile file(QStringLiteral(QUILLORY_TEST_DATA "/languages/de.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    Engine engine(QString::fromUtf8(file.readAll()), Alphabet::unicode, Hearing::some);
    const QStringList& words = engine.words();
    qsizetype near = 0;
    qsizetype batches = 0;
    // One batch per four words read, holding the third of them heard.
    for (qsizetype read = 4; read <= words.size(); read += 4) {
        QStringList batch;
        for (qsizetype i = read - 4; i < read; ++i) {
            // With gapEvery at 100, words 80 to 99 of each hundred go unheard. Batches inside the
            // gap are empty and are still fed and counted.
            const bool inGap = gapEvery > 0 && i % gapEvery >= gapEvery - 20;
            // Hears words 1, 4, 7 and so on, so outside a gap a batch of four holds one word or
            // two.
            if (i % 3 == 1 && !inGap)
                batch.append(words[i]);
        }
        engine.feed(batch);
        ++batches;
        // The comparison counts as 1 when the position is at most ten words off in either
        // direction.
        near += std::abs(engine.position() - read) <= 10;
    }
    QVERIFY2(double(near) >= nearShare * double(batches),
             qPrintable(u"%1 of %2 batches within 10 words"_s.arg(near).arg(batches)));
    // Up to three words at the end are left over when the length is no multiple of four; the ten
    // words of tolerance cover them.
    QVERIFY2(engine.position() >= words.size() - 10,
             qPrintable(u"ends at %1 of %2"_s.arg(engine.position()).arg(words.size())));
}

QTEST_GUILESS_MAIN(TestAlign)
#include "test_align.moc"
