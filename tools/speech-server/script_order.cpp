#include "script_order.h"

#include <algorithm>
#include <numeric>

namespace {

// How far apart in the decoded sequence two linked script words may be (one misheard word may
// stand between them) and how many script words the decoder may have missed between them.
constexpr size_t runReach = 2;
constexpr size_t missedWords = 1;
// What a run of read speech holds at the least: words, and letters, which stand in for the
// length of speech that matched. A script-biased decoder forces short words ("side of the")
// out of other speech far more often than long ones.
constexpr size_t shortestRun = 2;
constexpr size_t fewestLetters = 13;

// Letters of a word: its UTF-8 characters without apostrophes.
size_t lettersOf(const std::string& word) {
    return std::count_if(word.begin(), word.end(),
                         [](char c) { return c != '\'' && (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

} // namespace

ScriptOrder::ScriptOrder(const std::vector<std::vector<std::string>>& phrases) {
    for (size_t p = 0; p < phrases.size(); ++p) {
        m_phraseLengths.push_back(phrases[p].size());
        for (size_t i = 0; i < phrases[p].size(); ++i)
            m_places[phrases[p][i]].push_back({p, i});
    }
}

ScriptOrder::Link ScriptOrder::link(const std::string& word, const std::string& next, size_t distance) const {
    const auto before = m_places.find(word);
    const auto after = m_places.find(next);
    if (before == m_places.end() || after == m_places.end())
        return Link::None;
    Link found = Link::None;
    for (const Place& first : before->second) {
        const bool endsPhrase = first.index + 1 == m_phraseLengths[first.phrase];
        for (const Place& second : after->second) {
            if (second.phrase == first.phrase && second.index > first.index &&
                second.index <= first.index + distance + missedWords)
                return Link::InPhrase;
            if (endsPhrase && second.index == 0 && second.phrase != first.phrase)
                found = Link::AcrossPhrases;
        }
    }
    return found;
}

std::vector<bool> ScriptOrder::inRuns(const std::vector<std::string>& decoded) const {
    std::vector<size_t> scriptWords;
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (m_places.contains(decoded[i]))
            scriptWords.push_back(i);
    }
    // Runs as a union-find over the script words.
    std::vector<size_t> runOf(scriptWords.size());
    std::iota(runOf.begin(), runOf.end(), 0);
    const auto find = [&](size_t k) {
        while (runOf[k] != k) {
            runOf[k] = runOf[runOf[k]];
            k = runOf[k];
        }
        return k;
    };
    std::vector<bool> acrossPhrases(scriptWords.size(), false);
    for (size_t k = 1; k < scriptWords.size(); ++k) {
        for (size_t step = 1; step <= runReach && step <= k; ++step) {
            const Link linked = link(decoded[scriptWords[k - step]], decoded[scriptWords[k]], step);
            if (linked == Link::None)
                continue;
            const size_t earlier = find(k - step);
            const size_t later = find(k);
            runOf[later] = earlier;
            acrossPhrases[earlier] =
                acrossPhrases[earlier] || acrossPhrases[later] || linked == Link::AcrossPhrases;
        }
    }
    std::vector<size_t> runLength(scriptWords.size(), 0);
    std::vector<size_t> runLetters(scriptWords.size(), 0);
    for (size_t k = 0; k < scriptWords.size(); ++k) {
        const size_t run = find(k);
        ++runLength[run];
        runLetters[run] += lettersOf(decoded[scriptWords[k]]);
    }
    std::vector<bool> keep(decoded.size(), true);
    for (size_t k = 0; k < scriptWords.size(); ++k) {
        const size_t run = find(k);
        keep[scriptWords[k]] =
            (runLength[run] >= shortestRun && runLetters[run] >= fewestLetters) || acrossPhrases[run];
    }
    return keep;
}
