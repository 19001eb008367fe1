#pragma once

#include "model_descriptor.h"

#include "script_language_model.h"
#include "script_order.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

// One recognized word; times in seconds from the start of the decoded audio.
struct RecognizedWord {
    std::string word;
    double start = 0;
    double end = 0;
    double probability = 0;
};

// The pocketsphinx decoders of the server, loaded once and reused for every utterance, so their
// running cepstral normalisation carries over between windows of the same speaker. Requests
// without a script context go to the general decoder, whose language model and dictionary never
// change; requests with one go to a second decoder (opened on first use) whose dictionary holds
// only the words of the scripts seen so far, which keeps building a script's search fast.
// Not thread-safe.
class Recognizer {
public:
    // Loads the models the descriptor names; throws std::runtime_error when they do not load.
    explicit Recognizer(const ModelDescriptor& model);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Decodes one utterance of 16 kHz mono samples. Silence, noise fillers and sentence
    // markers are left out; alternate-pronunciation suffixes such as "(2)" are removed.
    // With a script context (see scriptPhrases) the language model is one built from it and
    // the most common words of the general model, and only words the decoder is sure of, that
    // last as long as spoken words do and that come in a run of the script's order
    // are kept; without, the general model.
    // The script's words (the context's first line) are those of the language, a two-letter
    // code: other languages than "en" take their pronunciations from espeak-ng's voice for it.
    std::vector<RecognizedWord> transcribe(const std::vector<std::int16_t>& samples,
                                           std::string_view scriptContext = {},
                                           const std::string& language = "en");

private:
    struct Decoder {
        cmd_ln_s* config = nullptr;
        ps_decoder_s* decoder = nullptr;
    };
    struct ContextSearch {
        std::string context;
        std::string language;
        std::string name;
        ScriptOrder order;
    };
    Decoder& scriptDecoder();
    // The search for this context, built on first use; the last few are kept.
    const ContextSearch& searchFor(std::string_view context, const std::string& language);
    // Adds the search of that name and returns the order of the words it decodes.
    ScriptOrder buildSearch(std::string_view context, const std::string& name, const std::string& language);
    // Puts the phrases' words into the script decoder's dictionary, with the general
    // dictionary's pronunciation or else espeak-ng's; a word that has neither stays out. Words
    // of another language (tagged "word@de") always take espeak-ng's in that language.
    void learnWords(const std::vector<std::vector<std::string>>& phrases);

    std::vector<std::pair<std::string, std::string>> m_options;
    Decoder m_general;
    Decoder m_script;
    double m_framesPerSecond = 100;
    std::vector<WeightedWord> m_fallback;
    std::deque<ContextSearch> m_contextSearches;
    int m_searchesBuilt = 0;
};
