#pragma once

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

// One alignment of the heard tokens backwards through the script from an end index.
struct MatchRun {
    double score = 0;
    qint64 count = 0;
    // Script index of the newest matched token, or -1.
    qint64 newest = -1;
};

// The aligner's inner search, made cheap enough for the whole of a long script: the
// similarity of a heard token with each distinct script word is computed once, and the
// nearest matching script index at or before any index is looked up in constant time.
class MatchIndex {
public:
    explicit MatchIndex(const QStringList& words);

    // Prepares the lookups for these heard tokens and the end indices [from, to).
    void prepare(const QStringList& heard, qint64 from, qint64 to);
    // Aligns the prepared heard tokens, newest first, backwards from script index a; the
    // newest zero, one or two heard tokens may be left out as noise.
    MatchRun matchEndingAt(qint64 a) const;

private:
    // The latest index in [floor, cursor] whose word matches heard token k, or -1.
    qint64 lastMatch(qsizetype k, qint64 cursor, qint64 floor) const;
    double similarity(qsizetype k, qint64 index) const;
    std::vector<double>& similarityRow(const QString& token);

    std::vector<int> m_wordIds;
    QStringList m_vocabulary;
    // Similarities of a heard token with each vocabulary word; negative until computed.
    std::unordered_map<QString, std::vector<double>> m_rows;
    std::vector<std::vector<double>*> m_heardRows;
    // Per heard token, per script index from m_low on: the latest matching index, or -1.
    std::vector<std::vector<qint64>> m_previous;
    qint64 m_low = 0;
};
