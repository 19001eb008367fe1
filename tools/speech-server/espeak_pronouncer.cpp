/*
 * Turns words into CMU phone strings by running espeak-ng once over a temporary file and
 * translating the phonemes it prints. espeakPronunciations writes the words, reads back one line
 * for each and gives it to cmuPhones, which splits it at "_", strips the marks and looks up what
 * is left. Words and answers are paired by line order alone. When the file cannot be created or
 * written, or the pipe cannot be opened, the entries stay empty.
 */
#include "espeak_pronouncer.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Built on the first call and kept for the life of the program. One phoneme may map to two phones
// separated by a space, as "A@" does to "AA R".
const std::map<std::string_view, std::string_view>& phoneTable() {
    static const std::map<std::string_view, std::string_view> table{
        {"a", "AE"},      {"a#", "AH"}, {"A:", "AA"},    {"A@", "AA R"},  {"aI", "AY"},   {"aI@", "AY ER"},
        {"aI3", "AY ER"}, {"aU", "AW"}, {"@", "AH"},     {"@2", "AH"},    {"@5", "AH"},   {"@L", "AH L"},
        {"3", "ER"},      {"3:", "ER"}, {"e", "EH"},     {"E", "EH"},     {"e@", "EH R"}, {"eI", "EY"},
        {"i", "IY"},      {"i:", "IY"}, {"i@", "IY AH"}, {"i@3", "IH R"}, {"I", "IH"},    {"I2", "IH"},
        {"I#", "IH"},     {"0", "AA"},  {"O", "AO"},     {"O:", "AO"},    {"O@", "AO R"}, {"o@", "AO R"},
        {"OI", "OY"},     {"oU", "OW"}, {"U", "UH"},     {"U@", "UH R"},  {"u:", "UW"},   {"V", "AH"},
        {"p", "P"},       {"b", "B"},   {"t", "T"},      {"t#", "T"},     {"d", "D"},     {"k", "K"},
        {"g", "G"},       {"f", "F"},   {"v", "V"},      {"T", "TH"},     {"D", "DH"},    {"s", "S"},
        {"z", "Z"},       {"S", "SH"},  {"Z", "ZH"},     {"h", "HH"},     {"m", "M"},     {"n", "N"},
        {"n-", "N"},      {"N", "NG"},  {"l", "L"},      {"l-", "L"},     {"r", "R"},     {"r-", "R"},
        {"j", "Y"},       {"w", "W"},   {"tS", "CH"},    {"dZ", "JH"},    {"x", "K"},     {"?", "T"},
    };
    return table;
}

// The phonemes of the other languages' voices (the German voice writes the "eu" of "heute" as
// "OY"), and the vowels they write like English ones but say as their own ("e" is the closed e
// of "été", not the e of "bed"): the nearest English phones, nasal vowels as a vowel and N.
const std::map<std::string_view, std::string_view>& otherLanguagesPhoneTable() {
    static const std::map<std::string_view, std::string_view> table{
        {"a", "AA"},    {"a:", "AA"},    {"a-", "AA"},    {"A", "AA"},    {"&", "AH"},    {"&:", "AH"},
        {"&~", "AH N"}, {"&U~", "AW N"}, {"A~", "AA N"},  {"e", "EY"},    {"e:", "EY"},   {"e-", "EY"},
        {"E:", "EH"},   {"E~", "AE N"},  {"eU", "EH W"},  {"EU", "EH W"}, {"@-", "AH"},   {"i", "IY"},
        {"iU", "IY W"}, {"o", "OW"},     {"o:", "OW"},    {"O~", "OW N"}, {"oI", "OY"},   {"OY", "OY"},
        {"u", "UW"},    {"u~", "UW N"},  {"uI", "UW IY"}, {"UR", "UH R"}, {"y", "UW"},    {"y:", "UW"},
        {"y-", "UW"},   {"Y", "UH"},     {"Y:", "UW"},    {"W", "ER"},    {"W~", "ER N"}, {"C", "HH"},
        {"R", "R"},     {"R2", "R"},     {"*", "R"},      {"**", "R"},    {"B", "B"},     {"Q", "G"},
        {"ts", "T S"},  {"ts2:", "T S"}, {"dz", "D Z"},   {"dz:", "D Z"}, {"pF", "P F"},  {"l^", "L Y"},
        {"n^", "N Y"},  {"J^", "Y"},     {"s#", "SH"},    {"ss", "S"},    {"w2", "W"},    {"t:", "T"},
        {"k:", "K"},    {"p:", "P"},     {"b:", "B"},     {"dZ:", "JH"},
    };
    return table;
}

// Gives an empty string for a blank line and at the end of the output alike, so words left without
// an answer get no pronunciation. The character is held as an int because EOF must stay distinct
// from every byte.
std::string lineOf(FILE* pipe) {
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe))
        line += char(c);
    return line;
}

} // namespace

// For example, "t_'eI_b_@L" loses its stress mark and is looked up as "t", "eI", "b" and "@L",
// which gives "T EY B AH L".
std::string cmuPhones(std::string_view espeakPhonemes, std::string_view language) {
    const bool english = language == "en";
    // Marks of stress, length, syllables and palatalisation that the English voice never writes.
    const std::string_view marks = english ? "',%=" : "',%=|!;";
    std::string phones;
    size_t start = 0;
    // Start may equal the size, for empty input or after a final "_"; that round finds an empty
    // piece and adds nothing. After the last piece, start is one past the size and the loop ends.
    while (start <= espeakPhonemes.size()) {
        size_t end = espeakPhonemes.find('_', start);
        if (end == std::string_view::npos)
            end = espeakPhonemes.size();
        std::string phoneme;
        for (const char c : espeakPhonemes.substr(start, end - start)) {
            // The colon is not among the marks, because it is part of keys such as "u:" and "3:".
            if (marks.find(c) == std::string_view::npos)
                phoneme += c;
        }
        // A piece made of marks alone is skipped and does not count as an unknown phoneme.
        if (!phoneme.empty()) {
            auto found = phoneTable().find(phoneme);
            // The other languages' table wins where both have the key: "e" gives "EY" for German
            // but "EH" for English. Phonemes found only in the first table, such as "m", keep
            // their English phone.
            if (!english) {
                if (const auto other = otherLanguagesPhoneTable().find(phoneme);
                    other != otherLanguagesPhoneTable().end())
                    found = other;
            }
            if (found == phoneTable().end())
                return {};
            phones += (phones.empty() ? "" : " ") + std::string(found->second);
        }
        start = end + 1;
    }
    return phones;
}

std::vector<std::string> espeakPronunciations(const std::vector<std::string>& words,
                                              std::string_view language) {
    std::vector<std::string> pronunciations(words.size());
    if (words.empty())
        return pronunciations;
    // One word a sentence, so espeak-ng answers one line a word.
    char path[] = "/tmp/whisper-server-words-XXXXXX";
    // Fills in the X's of path itself, which is why path is a writable array, and returns the new
    // file already open.
    const int fd = mkstemp(path);
    if (fd < 0)
        return pronunciations;
    std::string text;
    for (const std::string& word : words)
        text += word + ".\n";
    // A short write counts as failure too: with words missing from the file, the answers could not
    // be matched to all entries.
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (written) {
        // The language goes unquoted into a shell command, so it must consist of letters. The
        // words reach espeak-ng through the file and never pass through the shell.
        const std::string command = std::string("espeak-ng -q -x --sep=_ -v ") +
                                    (language == "en" ? "en-us" : std::string(language)) + " -f " + path +
                                    " 2>/dev/null";
        // pclose runs at the end of this block and waits for espeak-ng to end, so the file is
        // removed only after its reader is done.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (pipe) {
            for (std::string& pronunciation : pronunciations) {
                std::string line = lineOf(pipe.get());
                // Trims both ends, since an outer space would look like a gap between words in the
                // check below. On a line of spaces alone, both calls are still valid and leave it
                // empty.
                line.erase(0, line.find_first_not_of(' '));
                line.erase(line.find_last_not_of(' ') + 1);
                // A word espeak-ng reads as several (a numeral, an abbreviation) is left out.
                if (line.find(' ') == std::string::npos)
                    pronunciation = cmuPhones(line, language);
            }
        }
    }
    unlink(path);
    return pronunciations;
}
