#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// The order of the words in a script context. Speech that is not the script still comes out of
// a script-biased decoder as script words, but scattered ones ("for", "the", "on") or short runs
// that the script's word pairs suggest ("very few", "side of the"); read speech comes out as
// runs of words that follow one another in the script.
class ScriptOrder {
public:
    explicit ScriptOrder(const std::vector<std::vector<std::string>>& phrases);

    // For each word of a decoded sequence, whether to keep it. Script words are linked when
    // they come in the script's order, next to each other or with one misheard word between
    // them ("gothic an roman" for "gothic and roman"), and with at most one script word between
    // them that the decoder missed ("thine bright" for "thine own bright"); a script word is
    // kept when its linked run holds at least two words and thirteen letters ("fairest
    // creatures", but not "side of the"), or goes from one phrase into another. Words the
    // script does not hold are passed over and always kept.
    std::vector<bool> inRuns(const std::vector<std::string>& decoded) const;

private:
    enum class Link { None, InPhrase, AcrossPhrases };
    // How `next` follows `word`: in the same phrase, at most `distance` words after it plus one
    // missed word, or as the start of another phrase after `word` ends one (a wake word and
    // then a command).
    Link link(const std::string& word, const std::string& next, size_t distance) const;

    struct Place {
        size_t phrase;
        size_t index;
    };
    std::vector<size_t> m_phraseLengths;
    std::unordered_map<std::string, std::vector<Place>> m_places;
};
