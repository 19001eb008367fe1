/*
 * Turns recognized words into the answer's entries, either whole or cut at the byte offsets that
 * pieceStarts returns. Each piece runs from its offset to the next one or to the word's end, so
 * the pieces of a word join up to its full text and share its time by byte length.
 */
#include "word_pieces.h"

#include <cctype>

namespace {

constexpr size_t pieceLetters = 4;
constexpr size_t wholeWordLetters = 5;

// Letters, digits and apostrophes, and every byte of a UTF-8 sequence (the letters of other
// alphabets: the script's words hold no other non-ASCII characters).
bool isWordByte(char c) {
    // isalnum is undefined for negative values other than EOF, which a plain char may hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '\'' || static_cast<unsigned char>(c) >= 0x80;
}

bool continuesCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where each piece of a word begins; never inside a character.
std::vector<size_t> pieceStarts(const std::string& word) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at < word.size()) {
        starts.push_back(at);
        if (!isWordByte(word[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < word.size() && isWordByte(word[end]))
            ++end;
        const size_t length = end - at;
        if (length > wholeWordLetters) {
            // Lengths count bytes. The 9 bytes of "recognize" are cut only at 4, since a cut at 8
            // would leave a single byte: "reco" and "gnize".
            for (size_t cut = at + pieceLetters; cut + 1 < end; cut += pieceLetters) {
                while (cut < end && continuesCharacter(word[cut]))
                    ++cut;
                // Skipping continuation bytes may have moved the cut to the end, so it is checked
                // again.
                if (cut + 1 < end)
                    starts.push_back(cut);
            }
        }
        at = end;
    }
    return starts;
}

} // namespace

std::vector<RecognizedWord> answerEntries(const std::vector<RecognizedWord>& words, WordShape shape) {
    std::vector<RecognizedWord> entries;
    for (const RecognizedWord& word : words) {
        // An empty word would make the division below one by zero.
        if (word.word.empty())
            continue;
        const std::vector<size_t> starts =
            shape == WordShape::pieces ? pieceStarts(word.word) : std::vector<size_t>{0};
        const double secondsPerLetter = (word.end - word.start) / double(word.word.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : word.word.size();
            RecognizedWord piece = word;
            piece.word = (i == 0 ? " " : "") + word.word.substr(starts[i], end - starts[i]);
            piece.start = word.start + secondsPerLetter * double(starts[i]);
            // The last piece takes the word's own end, free of rounding.
            piece.end = i + 1 < starts.size() ? word.start + secondsPerLetter * double(end) : word.end;
            entries.push_back(std::move(piece));
        }
    }
    return entries;
}
