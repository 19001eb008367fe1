#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The one normalization of words. Script words, heard words, wake-word variants and command
// phrases all pass through it, so that ⟨Hello,⟩ and ⟨hello⟩ become the same token.

// The characters words are made of. English reads with `ascii`, the rule of the functions
// without an alphabet. The other recognition languages read with `unicode`: letters and
// digits of every alphabet, so that "für" stays one word, and accents compared both ways.
enum class Alphabet { ascii, unicode };

// Lower-cases the word (full Unicode lower-casing), then deletes every character that is not
// an ASCII letter, digit, underscore or straight apostrophe. The result may be empty.
QString normalize(QStringView word);

// The non-empty normalizations of the whitespace-separated pieces of the text, in order.
QStringList tokenize(QStringView text);

// With `unicode`: NFC, case-folded, keeping Unicode letters, digits, marks, the underscore and
// the apostrophe (the typographic one becomes the straight one); accents stay as written. A
// word is what the ascii rule finds a word in, whatever the alphabet, so the script has the
// same tokens as the display has words: "à" or "è" alone normalizes to nothing.
QString normalize(QStringView word, Alphabet alphabet);

// tokenize with the alphabet's normalize.
QStringList tokenize(QStringView text, Alphabet alphabet);

// The form in which tokens are compared: the token itself for `ascii`; without its accents for
// `unicode`, so that "élève" heard as "eleve" is the same word.
QString comparisonForm(const QString& token, Alphabet alphabet);

// Similarity of two normalized tokens: 0 for different words, otherwise a value in (0, 1]
// that the aligner sums into match scores.
double wordSim(QStringView a, QStringView b);

namespace tokens_detail {
// Edit distance; 99 without computing anything when the lengths differ by more than 3.
int _lev(QStringView a, QStringView b);
} // namespace tokens_detail
