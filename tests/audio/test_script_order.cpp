/*
 * Checks which decoded words ScriptOrder keeps, given a passage and two one-word phrases. Each row
 * is split into words, inRuns returns a flag for each, and the flagged words are joined again and
 * compared with the expected text. The rows show how a run forms, what breaks it and how long it
 * must be.
 */
#include "script_order.h"

#include <QTest>

// Which words of a script-biased decode the speech server keeps: runs in the script's order.
class TestScriptOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsRunsInTheScriptsOrder_data();
    void keepsRunsInTheScriptsOrder();
};

namespace {

// Empty parts are skipped, so an empty text gives no words at all.
std::vector<std::string> wordsOf(const QString& text) {
    std::vector<std::string> words;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    return words;
}

} // namespace

void TestScriptOrder::keepsRunsInTheScriptsOrder_data() {
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<QString>("kept");
    QTest::newRow("read words") << "from fairest creatures we desire"
                                << "from fairest creatures we desire";
    // In the script "fairest" is the second word, far before "thereby", so it is dropped. The run
    // goes on around it, passing over the unheard "beauty's" to reach "rose".
    QTest::newRow("a word misheard as another script word") << "that thereby fairest rose might"
                                                            << "that thereby rose might";
    // "own" is missing between "thine" and "bright"; a gap of one script word does not end a run.
    QTest::newRow("a script word the decoder missed") << "contracted to thine bright eyes"
                                                      << "contracted to thine bright eyes";
    // Here "own" and "bright" are both missing, which splits the words into "thine" and "eyes
    // feed'st", and neither part is enough for a run.
    QTest::newRow("two missed words end a run") << "thine eyes feed'st"
                                                << "";
    QTest::newRow("script words out of order") << "thou never rose"
                                               << "";
    QTest::newRow("a short pair is not a run") << "might never flame"
                                               << "";
    QTest::newRow("three short words are not a run") << "to thine own"
                                                     << "";
    // The length of the words counts as well as their number: this pair is kept, while the three
    // short words above are not.
    QTest::newRow("a long pair is a run") << "fairest creatures"
                                          << "fairest creatures";
    QTest::newRow("a long word alone is not a run") << "contracted"
                                                    << "";
    // Only script words can be dropped. "hello" and "world" occur in none of the phrases and stay,
    // while "might" alone makes no run.
    QTest::newRow("words the script does not hold") << "hello might world"
                                                    << "hello world";
    // Both words are complete phrases by themselves and are kept, unlike "contracted", which is a
    // single word out of a longer passage.
    QTest::newRow("a wake word and its command") << "teleprompter pause"
                                                 << "teleprompter pause";
}

void TestScriptOrder::keepsRunsInTheScriptsOrder() {
    QFETCH(QString, decoded);
    QFETCH(QString, kept);
    // The passage and the two phrases are separate lists. The string pieces end in a space so that
    // the words at the joins stay apart.
    const ScriptOrder order({wordsOf("from fairest creatures we desire increase that thereby beauty's rose "
                                     "might never die but thou contracted to thine own bright eyes "
                                     "feed'st thy light's flame"),
                             wordsOf("teleprompter"), wordsOf("pause")});
    const std::vector<std::string> words = wordsOf(decoded);
    // The flags have the same order and indexes as words, which the loop below relies on.
    const std::vector<bool> keep = order.inRuns(words);
    QStringList result;
    for (size_t i = 0; i < words.size(); ++i) {
        if (keep[i])
            result << QString::fromStdString(words[i]);
    }
    QCOMPARE(result.join(QLatin1Char(' ')), kept);
}

QTEST_GUILESS_MAIN(TestScriptOrder)
#include "test_script_order.moc"
