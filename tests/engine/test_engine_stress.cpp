// Randomized stress of the engine's entry points with hostile input: no crash (the
// sanitizer build checks memory), and the invariants the prompter relies on hold.

#include "common/whitespace.h"
#include "engine/align.h"
#include "engine/emphasis.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Any UTF-16 units, biased towards the characters the engine treats specially.
QString randomText(QRandomGenerator& random, int maxLength) {
    // Half of all characters come from this list, a quarter are printable ASCII and a quarter are
    // arbitrary 16-bit units.
    static const QString special = u"*'’“”‘«(){}[]—–&…. !?\"\n\t\u00A0\u2028\uFEFFİ\u212Aéß_0aZ"_s;
    QString text;
    // The length runs from 0 to maxLength inclusive, so empty texts occur too.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(4)) {
        case 0:
            text += QChar(char16_t(random.bounded(0x10000))); // lone surrogates included
            break;
        case 1:
            text += QChar(char16_t(random.bounded(0x20, 0x7F)));
            break;
        default:
            text += special[random.bounded(int(special.size()))];
            break;
        }
    }
    return text;
}

} // namespace

// Both tests use fixed seeds, so a failing sequence comes back on the next run. Adding or removing
// one random call shifts all the values drawn after it.
class TestEngineStress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenizeAndMarkup();
    void feedKeepsPositionInRange();
};

void TestEngineStress::tokenizeAndMarkup() {
    QRandomGenerator random(1);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(random, 40);
        // A token must hold something and already be in normal form, so that normalizing it again
        // changes nothing.
        for (const QString& token : tokenize(text))
            QVERIFY(!token.isEmpty() && normalize(token) == token);
        QStringList pieces = splitAtWhitespace(text);
        // Now and then an empty piece is added by hand, so that the parser has to cope with one.
        if (random.bounded(4) == 0)
            pieces.append(QString());
        // Punctuation-only pieces must have been merged into a word or dropped, so each display
        // word still normalizes to some text.
        for (const StyledWord& word : mergeStyledTokens(parseEmphasis(pieces)))
            QVERIFY(!normalize(word.text).isEmpty());
    }
}

void TestEngineStress::feedKeepsPositionInRange() {
    QRandomGenerator random(2);
    // Wake word and commands appear whole and in fragments, so that random batches can build a
    // command from parts.
    static const QStringList commandWords{u"teleprompter"_s, u"tele"_s,     u"prompter"_s, u"prom"_s,
                                          u"pter"_s,         u"go"_s,       u"back"_s,     u"next"_s,
                                          u"one"_s,          u"sentence"_s, u"pause"_s,    u"resume"_s,
                                          u"restart"_s,      u"page"_s,     u"down"_s};
    for (int round = 0; round < 60; ++round) {
        QString script;
        // Up to 119 entries, or none: the script may be empty and the engine then has no words.
        for (int i = random.bounded(120); i > 0; --i)
            script += (random.bounded(3) == 0 ? commandWords[random.bounded(int(commandWords.size()))]
                                              : randomText(random, 6)) +
                      u' ';
        Engine engine(script);
        // Positions run from 0 to count inclusive, where count means behind the last word. The
        // engine's own word list sets the limit, since one random entry can hold several words or
        // none.
        const qint64 count = engine.words().size();
        // The wake phrase comes from at most 8 random characters, so it may have no tokens at all.
        if (random.bounded(2) == 0)
            engine.setCustomWakes({tokenize(randomText(random, 8))});
        for (int step = 0; step < 300; ++step) {
            // Three of twelve steps change the position or a setting; the other nine feed a batch.
            switch (random.bounded(12)) {
            case 0:
                // Adding one makes the end position itself a possible target.
                engine.moveTo(random.bounded(count + 1));
                break;
            case 1:
                // Each value lies between -50 and 199, so negative ones are tried as well.
                engine.setRecoveryWindow(random.bounded(-50, 200), random.bounded(-50, 200));
                break;
            case 2:
                engine.setVoiceCommands(!engine.voiceCommands());
                break;
            default: {
                QStringList batch;
                // A batch has 0 to 13 entries, so feeding nothing is covered.
                for (int i = random.bounded(14); i > 0; --i) {
                    const int kind = random.bounded(3);
                    // Script words let the engine really move forward. The test of count keeps an
                    // empty script from being indexed; random text is used instead.
                    batch.append(kind == 0 ? commandWords[random.bounded(int(commandWords.size()))]
                                 : kind == 1 && count > 0 ? engine.words()[random.bounded(count)]
                                                          : randomText(random, 8));
                }
                engine.feed(batch);
            }
            }
            // Checked after each step, so a failure points at the single call that broke the
            // range.
            QVERIFY(engine.position() >= 0 && engine.position() <= count);
            QVERIFY(engine.heard().size() <= Engine::historyLimit);
            QVERIFY(engine.sentenceBack() >= 0 && engine.sentenceBack() <= count);
            QVERIFY(engine.sentenceForward() >= 0 && engine.sentenceForward() <= count);
            // There may be no candidate yet, so its position is checked only when one exists.
            if (engine.lastCandidate())
                QVERIFY(engine.lastCandidate()->position >= 0 && engine.lastCandidate()->position <= count);
        }
    }
}

QTEST_GUILESS_MAIN(TestEngineStress)
#include "test_engine_stress.moc"
