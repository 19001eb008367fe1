#pragma once

#include <QString>
#include <QStringList>

// Comparisons of an extracted text with an expected one, by words: letters and digits in lower
// case, everything else a separator, so layout and markup do not count.
QStringList wordsOf(const QString& text);

// The share of the expected words that the extracted text holds in the same order (longest
// common subsequence over the expected word count; 1 for no expected words).
double orderedWordShare(const QStringList& expected, const QStringList& extracted);

// The share of the words of `of` that also occur in `in`, counted as multisets.
double sharedWordShare(const QStringList& of, const QStringList& in);
