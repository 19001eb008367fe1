/*
 * Simulates a speech recognizer's errors on a script and scores how an engine copes with them.
 * misread takes the pieces that normalize to something, draws for each whether it is dropped,
 * replaced, stripped or kept, and groups the outcome into batches; replay feeds those to an Engine
 * and compares its position with each batch's truth. One seeded generator serves the draws, so
 * adding, removing or reordering a draw changes the batches a seed gives.
 */
#include "misreading.h"

#include "common/whitespace.h"
#include "engine/align.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// Trailing punctuation stays with a word as a recognizer writes it ("Abend,").
QString letters(const QString& word) {
    QString kept;
    for (const QChar c : word) {
        if (c.isLetterOrNumber() || c.isMark() || c == u'\'')
            kept.append(c);
    }
    return kept;
}

// A word of the script that sounds alike: the same first letter and nearly the same length.
QString similarWord(const QString& word, const QStringList& vocabulary, QRandomGenerator& random) {
    const QString plain = letters(word).toLower();
    QStringList alike;
    for (const QString& other : vocabulary) {
        // The word itself is left out, so a word picked from the script always differs: for "see",
        // "said" qualifies and "sounds" is too long.
        if (other != plain && !other.isEmpty() && !plain.isEmpty() && other.front() == plain.front() &&
            std::abs(other.size() - plain.size()) <= 1)
            alike.append(other);
    }
    if (!alike.isEmpty())
        return alike[random.bounded(int(alike.size()))];
    // No such word: one letter changed.
    QString changed = plain.isEmpty() ? word : plain;
    changed[random.bounded(int(changed.size()))] = QChar(u'a' + random.bounded(26));
    return changed;
}

} // namespace

QList<HeardBatch> misread(QStringView script, const MisreadingRates& rates, quint32 seed) {
    QRandomGenerator random(seed);
    QStringList spoken;
    for (const QString& piece : splitAtWhitespace(script)) {
        if (!normalize(piece).isEmpty())
            spoken.append(piece);
    }
    QStringList vocabulary;
    for (const QString& word : spoken)
        vocabulary.append(letters(word).toLower());
    vocabulary.removeDuplicates();

    QList<HeardBatch> batches;
    HeardBatch batch;
    int batchSize = 3 + random.bounded(5);
    int wordsInBatch = 0;
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        if (random.generateDouble() < rates.extra)
            batch.words.append(vocabulary[random.bounded(int(vocabulary.size()))]);
        const double roll = random.generateDouble();
        // With the default rates, a roll below 0.08 drops the word and one from there up to 0.16
        // replaces it. Above that, another number is drawn only when the comparison form differs
        // from the word.
        if (roll < rates.dropped) {
            // Missed by the recognizer: nothing heard.
        } else if (roll < rates.dropped + rates.substituted) {
            batch.words.append(similarWord(spoken[i], vocabulary, random));
        } else if (const QString bare = comparisonForm(spoken[i], Alphabet::unicode);
                   bare != spoken[i] && random.generateDouble() < rates.accentsStripped) {
            batch.words.append(bare);
        } else {
            batch.words.append(spoken[i]);
        }
        // Advances for a dropped word too, so a batch can move the truth on with few words or
        // none.
        batch.truth = i + 1;
        // batchSize counts script words, not heard ones; the script's last word closes a batch
        // that is still short.
        if (++wordsInBatch == batchSize || i + 1 == spoken.size()) {
            batches.append(std::exchange(batch, HeardBatch{}));
            batchSize = 3 + random.bounded(5);
            wordsInBatch = 0;
        }
    }
    return batches;
}

ReplayScore replay(QStringView script, Alphabet alphabet, const QList<HeardBatch>& batches) {
    Engine engine(script, alphabet);
    qsizetype near = 0;
    for (const HeardBatch& batch : batches) {
        engine.feed(batch.words);
        if (std::abs(engine.position() - batch.truth) <= 3)
            ++near;
    }
    return {batches.isEmpty() ? 0 : double(near) / double(batches.size()), engine.position(),
            qint64(engine.words().size())};
}
