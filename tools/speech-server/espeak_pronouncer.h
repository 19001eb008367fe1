#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pronunciations for words the dictionary lacks, from espeak-ng's American English phonemes
// mapped to the CMU phone set of the acoustic model.

// The CMU phones (for example "V Y UW IH S T") of one word in espeak-ng's ASCII phoneme notation
// with "_" between phonemes ("v_j_'u:_I2_s_t"); empty when a phoneme has no counterpart.
std::string cmuPhones(std::string_view espeakPhonemes);

// One pronunciation per word, in order, by one run of espeak-ng; an empty entry for a word it
// gives none for (or all empty when espeak-ng cannot be run). Words hold letters and
// apostrophes only.
std::vector<std::string> espeakPronunciations(const std::vector<std::string>& words);
