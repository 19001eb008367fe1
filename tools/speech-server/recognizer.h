#pragma once

#include "model_descriptor.h"

#include <cstdint>
#include <string>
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

// One pocketsphinx decoder, loaded once and reused for every utterance, so its running
// cepstral normalisation carries over between windows of the same speaker. Not thread-safe.
class Recognizer {
public:
    // Loads the models the descriptor names; throws std::runtime_error when they do not load.
    explicit Recognizer(const ModelDescriptor& model);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Decodes one utterance of 16 kHz mono samples. Silence, noise fillers and sentence
    // markers are left out; alternate-pronunciation suffixes such as "(2)" are removed.
    std::vector<RecognizedWord> transcribe(const std::vector<std::int16_t>& samples);

private:
    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
    double m_framesPerSecond = 100;
};
