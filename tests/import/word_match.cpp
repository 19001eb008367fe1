/*
 * Scores how much of an expected text survives in an extracted one: both are split into lower-case
 * words, which are then compared with or without regard to their order.
 */
#include "word_match.h"

#include <QHash>

#include <algorithm>
#include <vector>

QStringList wordsOf(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

double orderedWordShare(const QStringList& expected, const QStringList& extracted) {
    if (expected.isEmpty())
        return 1.0;
    // Two rows of the table are enough, since a cell needs only the row above and its left
    // neighbour. Index 0 stays 0 for the empty prefix. Expected a b c against a c gives 2 of 3.
    std::vector<int> previous(size_t(extracted.size()) + 1, 0);
    std::vector<int> current(previous.size(), 0);
    for (const QString& word : expected) {
        for (qsizetype j = 0; j < extracted.size(); ++j)
            current[size_t(j) + 1] = word == extracted[j]
                                         ? previous[size_t(j)] + 1
                                         : std::max(previous[size_t(j) + 1], current[size_t(j)]);
        std::swap(previous, current);
    }
    return double(previous.back()) / double(expected.size());
}

double sharedWordShare(const QStringList& of, const QStringList& in) {
    if (of.isEmpty())
        return 1.0;
    QHash<QString, int> available;
    for (const QString& word : in)
        ++available[word];
    qsizetype shared = 0;
    for (const QString& word : of) {
        // Each occurrence in `in` pays for one match only: a a against a gives 0.5.
        int& count = available[word];
        if (count > 0) {
            --count;
            ++shared;
        }
    }
    return double(shared) / double(of.size());
}
