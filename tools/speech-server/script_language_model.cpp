#include "script_language_model.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Share of the unigram mass that goes to script words (the rest to the fallback words), share
// of a script word's successor mass that follows the script's order, and the chance of the
// sentence end (a window may stop anywhere).
constexpr double scriptWeight = 0.8;
constexpr double followShare = 0.7;
constexpr double sentenceEnd = 0.05;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the UTF-8 sequence that begins with this byte when it is a letter of another
// alphabet than English (é, ß, ø, …); 0 for ASCII and for the symbols, punctuation and spaces of
// U+0080–U+00BF and U+2000–U+2FFF (« » ¿ — …).
size_t letterSequenceLength(unsigned char lead) {
    if (lead < 0xC3 || lead == 0xE2)
        return 0;
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::string arpaNumber(double probability) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::log10(probability));
    return text;
}

} // namespace

std::vector<std::vector<std::string>> scriptPhrases(std::string_view context) {
    std::vector<std::vector<std::string>> phrases(1);
    std::string word;
    const auto endWord = [&] {
        while (!word.empty() && word.back() == '\'')
            word.pop_back();
        if (!word.empty())
            phrases.back().push_back(std::move(word));
        word.clear();
    };
    for (size_t i = 0; i < context.size(); ++i) {
        char c = context[i];
        // A typographic apostrophe (U+2019) counts as the plain one.
        if (context.substr(i, 3) == "\u2019") {
            c = '\'';
            i += 2;
        }
        if (const size_t length = letterSequenceLength(static_cast<unsigned char>(c)); length > 0) {
            word += context.substr(i, length);
            i += length - 1;
        } else if (isLetter(c)) {
            word += char(c | 0x20);
        } else if (c == '\'' && !word.empty()) {
            word += c;
        } else {
            endWord();
            if (c == '\n' && !phrases.back().empty())
                phrases.emplace_back();
        }
    }
    endWord();
    if (phrases.back().empty())
        phrases.pop_back();
    return phrases;
}

std::string scriptArpa(const std::vector<std::vector<std::string>>& phrases,
                       const std::vector<WeightedWord>& fallback) {
    std::map<std::string, double> scriptCounts;
    std::map<std::string, std::map<std::string, double>> successors;
    double scriptTotal = 0;
    for (const auto& phrase : phrases) {
        for (size_t i = 0; i < phrase.size(); ++i) {
            scriptCounts[phrase[i]] += 1;
            scriptTotal += 1;
            if (i + 1 < phrase.size())
                successors[phrase[i]][phrase[i + 1]] += 1;
        }
    }
    double fallbackTotal = 0;
    for (const auto& [word, probability] : fallback)
        fallbackTotal += probability;
    const double scriptShare = scriptTotal == 0 ? 0.0 : fallbackTotal > 0 ? scriptWeight : 1.0;

    std::map<std::string, double> unigram;
    for (const auto& [word, count] : scriptCounts)
        unigram[word] += (1 - sentenceEnd) * scriptShare * count / scriptTotal;
    for (const auto& [word, probability] : fallback)
        unigram[word] += (1 - sentenceEnd) * (1 - scriptShare) * probability / fallbackTotal;
    unigram["</s>"] += sentenceEnd;

    std::string bigrams;
    size_t bigramCount = 0;
    std::map<std::string, double> backoff;
    for (const auto& [history, next] : successors) {
        double followers = 0;
        for (const auto& entry : next)
            followers += entry.second;
        double listed = 0;
        double listedUnigram = 0;
        for (const auto& [word, count] : next) {
            const double probability = followShare * count / followers + (1 - followShare) * unigram[word];
            listed += probability;
            listedUnigram += unigram[word];
            bigrams += arpaNumber(probability) + " " + history + " " + word + "\n";
            ++bigramCount;
        }
        backoff[history] = (1 - listed) / (1 - listedUnigram);
    }

    std::string arpa = "\\data\\\nngram 1=" + std::to_string(unigram.size() + 1) + "\n";
    if (bigramCount > 0)
        arpa += "ngram 2=" + std::to_string(bigramCount) + "\n";
    arpa += "\n\\1-grams:\n-99.000000 <s> 0.000000\n";
    for (const auto& [word, probability] : unigram) {
        arpa += arpaNumber(probability) + " " + word;
        if (const auto found = backoff.find(word); found != backoff.end())
            arpa += " " + arpaNumber(found->second);
        arpa += "\n";
    }
    if (bigramCount > 0)
        arpa += "\n\\2-grams:\n" + bigrams;
    return arpa + "\n\\end\\\n";
}
