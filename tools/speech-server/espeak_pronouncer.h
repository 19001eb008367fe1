#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pronunciations for words the dictionary lacks, from espeak-ng's phonemes in the word's language
// (American English for "en") mapped to the CMU phone set of the English acoustic model.

// The CMU phones (for example "V Y UW IH S T") of one word in espeak-ng's ASCII phoneme notation
// with "_" between phonemes ("v_j_'u:_I2_s_t"), as the voice of the language (a two-letter code)
// writes them; empty when a phoneme has no counterpart.
std::string cmuPhones(std::string_view espeakPhonemes, std::string_view language = "en");

// One pronunciation per word, in order, by one run of espeak-ng with the language's voice; an
// empty entry for a word it gives none for (or all empty when espeak-ng cannot be run). Words
// hold letters (UTF-8) and apostrophes only.
std::vector<std::string> espeakPronunciations(const std::vector<std::string>& words,
                                              std::string_view language = "en");
