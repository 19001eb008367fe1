#pragma once

#include "recognizer.h"

#include <vector>

// How the answer's "words" entries are cut: like whisper.cpp's server, one entry per sub-word
// piece, or one entry per whole word.
enum class WordShape { pieces, wholeWords };

// The recognized words as whisper.cpp's server sends them: one entry per token, every entry
// that begins a word with a leading space. In pieces, short words stay whole and a longer word is
// cut into pieces of four letters (a last piece of one letter stays with the one before), the
// pieces after the first without a leading space, the word's time shared among its pieces by
// their length; punctuation (none comes from this recognizer) would be a piece of its own.
std::vector<RecognizedWord> answerEntries(const std::vector<RecognizedWord>& words, WordShape shape);
