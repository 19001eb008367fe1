#include "word_pieces.h"

#include <cctype>

namespace {

constexpr size_t pieceLetters = 4;
constexpr size_t wholeWordLetters = 5;

// Where each piece of a word begins.
std::vector<size_t> pieceStarts(const std::string& word) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at < word.size()) {
        starts.push_back(at);
        const bool punctuation = !std::isalnum(static_cast<unsigned char>(word[at])) && word[at] != '\'';
        if (punctuation) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < word.size() &&
               (std::isalnum(static_cast<unsigned char>(word[end])) || word[end] == '\''))
            ++end;
        const size_t length = end - at;
        if (length > wholeWordLetters)
            for (size_t cut = at + pieceLetters; cut + 1 < end; cut += pieceLetters)
                starts.push_back(cut);
        at = end;
    }
    return starts;
}

} // namespace

std::vector<RecognizedWord> answerEntries(const std::vector<RecognizedWord>& words, WordShape shape) {
    std::vector<RecognizedWord> entries;
    for (const RecognizedWord& word : words) {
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
            piece.end = i + 1 < starts.size() ? word.start + secondsPerLetter * double(end) : word.end;
            entries.push_back(std::move(piece));
        }
    }
    return entries;
}
