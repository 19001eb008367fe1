#include "recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <stdexcept>

namespace {

bool isFiller(const std::string& word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+';
}

std::string withoutPronunciationSuffix(std::string word) {
    if (word.size() > 2 && word.back() == ')') {
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0)
            word.erase(open);
    }
    return word;
}

} // namespace

Recognizer::Recognizer(const ModelDescriptor& model) {
    std::vector<std::string> words{"whisper-server"};
    for (const auto& [name, value] : model.options) {
        words.push_back("-" + name);
        words.push_back(value);
    }
    words.push_back("-logfn");
    words.push_back("/dev/null");
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    m_config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!m_config)
        throw std::runtime_error("the model file holds a decoder setting that pocketsphinx does not accept");
    m_decoder = ps_init(m_config);
    if (!m_decoder) {
        cmd_ln_free_r(m_config);
        throw std::runtime_error("pocketsphinx could not load the models the model file names");
    }
    m_framesPerSecond = cmd_ln_int32_r(m_config, "-frate");
}

Recognizer::~Recognizer() {
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

std::vector<RecognizedWord> Recognizer::transcribe(const std::vector<std::int16_t>& samples) {
    if (ps_start_utt(m_decoder) < 0)
        throw std::runtime_error("decoder failed to start an utterance");
    const int processed = ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(m_decoder);
    if (processed < 0)
        throw std::runtime_error("decoder failed on the audio");

    std::vector<RecognizedWord> words;
    logmath_t* logmath = ps_get_logmath(m_decoder);
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        const std::string word = ps_seg_word(seg);
        if (isFiller(word))
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0;
        int32 language = 0;
        int32 backoff = 0;
        const double probability =
            std::clamp(logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff)), 0.0, 1.0);
        words.push_back({withoutPronunciationSuffix(word), startFrame / m_framesPerSecond,
                         (endFrame + 1) / m_framesPerSecond, probability});
    }
    return words;
}
