#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The one normalization of words. Script words, heard words, wake-word variants and command
// phrases all pass through it, so that ⟨Hello,⟩ and ⟨hello⟩ become the same token.

// Lower-cases the word (full Unicode lower-casing), then deletes every character that is not
// an ASCII letter, digit, underscore or straight apostrophe. The result may be empty.
QString normalize(QStringView word);

// The non-empty normalizations of the whitespace-separated pieces of the text, in order.
QStringList tokenize(QStringView text);

// Similarity of two normalized tokens: 0 for different words, otherwise a value in (0, 1]
// that the aligner sums into match scores.
double wordSim(QStringView a, QStringView b);

namespace tokens_detail {
// Edit distance; 99 without computing anything when the lengths differ by more than 3.
int _lev(QStringView a, QStringView b);
} // namespace tokens_detail
