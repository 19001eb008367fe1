#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A word and its probability in a general vocabulary.
using WeightedWord = std::pair<std::string, double>;

// The words of a script context, line by line: split at everything but letters (those of other
// alphabets too, as UTF-8) and inner apostrophes, ASCII letters lower-cased (the tracker sends
// its words case-folded). A line break ends a phrase, so no word pair spans two lines.
std::vector<std::vector<std::string>> scriptPhrases(std::string_view context);

// A bigram language model in ARPA text form for reading the given phrases. Most of the
// probability follows the phrases' word order; the rest goes to the fallback words (weighted
// by their probability), so speech off the script is not forced into script words. Every
// distribution is normalised, with backoff weights for the unlisted successors.
std::string scriptArpa(const std::vector<std::vector<std::string>>& phrases,
                       const std::vector<WeightedWord>& fallback);
