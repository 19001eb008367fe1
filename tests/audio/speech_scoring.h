#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

// Scoring of transcripts against read speech, shared by the speech-server test and benchmark.
namespace speech_scoring {

// The samples of a WAV file: everything behind the "data" chunk header.
inline QByteArray pcmOf(const QByteArray& wav) {
    const qsizetype data = wav.indexOf("data");
    return data < 0 ? QByteArray() : wav.mid(data + 8);
}

// The words of a transcript, lower case, letters and apostrophes only.
inline QStringList transcriptWords(const QString& text) {
    return text.toLower().remove(QRegularExpression("[^a-z' ]")).split(' ', Qt::SkipEmptyParts);
}

// Length of the longest common subsequence: words recognised in the right order.
inline qsizetype wordsInOrder(const QStringList& heard, const QStringList& truth) {
    QList<qsizetype> row(truth.size() + 1, 0);
    for (const QString& word : heard) {
        qsizetype diagonal = 0;
        for (qsizetype j = 1; j <= truth.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = word == truth[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace speech_scoring
