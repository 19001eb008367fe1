#include "recognizer.h"

#include "espeak_pronouncer.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace {

// How many of the general model's most likely words stay open beside a script, and how many
// script searches are kept for reuse.
constexpr size_t fallbackWords = 400;
constexpr size_t keptContexts = 4;

// A script's language model pulls whatever sound it hears towards the script's words: music and
// running water come out as short common words stretched over a second or more, most of them
// with a low posterior. Read speech stays within 0.16 s per phone even with the lengthening
// before a pause, and the words it brings that the decoder doubts are mostly misheard ones.
constexpr double minScriptWordPosterior = 0.5;
constexpr double maxSecondsPerPhone = 0.2;

// The general model's most likely words, with their unigram probabilities.
std::vector<WeightedWord> commonWords(ngram_model_t* model, logmath_t* logmath) {
    std::vector<WeightedWord> words;
    const int32 vocabulary = int32(ngram_model_get_counts(model)[0]);
    for (int32 id = 0; id < vocabulary; ++id) {
        const char* word = ngram_word(model, id);
        if (!word || !*word || *word == '<')
            continue;
        int32 order = 0;
        words.emplace_back(word, logmath_exp(logmath, ngram_ng_prob(model, id, nullptr, 0, &order)));
    }
    const size_t kept = std::min(fallbackWords, words.size());
    std::partial_sort(words.begin(), words.begin() + kept, words.end(),
                      [](const WeightedWord& a, const WeightedWord& b) { return a.second > b.second; });
    words.resize(kept);
    return words;
}

// Whether a word decoded with a script's model was likely spoken.
bool isPlausibleScriptWord(const RecognizedWord& word, const std::string& pronunciation) {
    const auto phones = 1 + std::count(pronunciation.begin(), pronunciation.end(), ' ');
    return word.probability >= minScriptWordPosterior && word.end - word.start <= maxSecondsPerPhone * phones;
}

// The words without the script words that come in no run of the script's order: what a
// script's language model makes of speech that is not the script.
std::vector<RecognizedWord> inScriptRuns(std::vector<RecognizedWord> words, const ScriptOrder& order) {
    std::vector<std::string> decoded;
    for (const RecognizedWord& word : words)
        decoded.push_back(word.word);
    const std::vector<bool> keep = order.inRuns(decoded);
    std::vector<RecognizedWord> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        if (keep[i])
            kept.push_back(std::move(words[i]));
    }
    return kept;
}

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

// A script word of another language than English is kept in the dictionary as "word@de", apart
// from an English word of the same spelling ("die", "also") with its English pronunciation.
constexpr char languageTag = '@';

std::string taggedWord(const std::string& word, const std::string& language) {
    return word + languageTag + language;
}

// The word and the language of a tagged word; "en" for an untagged one.
std::pair<std::string, std::string> wordAndLanguage(const std::string& word) {
    const auto tag = word.find(languageTag);
    if (tag == std::string::npos)
        return {word, "en"};
    return {word.substr(0, tag), word.substr(tag + 1)};
}

// The pronunciation of a word in a decoder's dictionary; empty when it has none.
std::string pronunciationIn(ps_decoder_t* decoder, const std::string& word) {
    char* phones = ps_lookup_word(decoder, word.c_str());
    std::string pronunciation = phones ? phones : "";
    ckd_free(phones);
    return pronunciation;
}

// A temporary file that is removed when it goes out of scope.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& content) {
        const int fd = mkstemp(m_path);
        if (fd < 0)
            throw std::runtime_error("cannot create a temporary file for the script language model");
        const bool written = write(fd, content.data(), content.size()) == ssize_t(content.size());
        close(fd);
        if (!written) {
            unlink(m_path);
            throw std::runtime_error("cannot write a temporary file for the script language model");
        }
    }
    ~TemporaryFile() { unlink(m_path); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const char* path() const { return m_path; }

private:
    char m_path[64] = "/tmp/whisper-server-XXXXXX";
};

// Opens a decoder with these options ("name", "value" → "-name value").
std::pair<cmd_ln_t*, ps_decoder_t*>
openDecoder(const std::vector<std::pair<std::string, std::string>>& options) {
    std::vector<std::string> words{"whisper-server"};
    for (const auto& [name, value] : options) {
        words.push_back("-" + name);
        words.push_back(value);
    }
    words.push_back("-logfn");
    words.push_back("/dev/null");
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!config)
        throw std::runtime_error("the model file holds a decoder setting that pocketsphinx does not accept");
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder) {
        cmd_ln_free_r(config);
        throw std::runtime_error("pocketsphinx could not load the models the model file names");
    }
    return {config, decoder};
}

} // namespace

Recognizer::Recognizer(const ModelDescriptor& model) : m_options(model.options) {
    std::tie(m_general.config, m_general.decoder) = openDecoder(m_options);
    m_framesPerSecond = cmd_ln_int32_r(m_general.config, "-frate");
    if (ngram_model_t* general = ps_get_lm(m_general.decoder, ps_get_search(m_general.decoder)))
        m_fallback = commonWords(general, ps_get_logmath(m_general.decoder));
}

Recognizer::~Recognizer() {
    for (Decoder* decoder : {&m_general, &m_script}) {
        if (decoder->decoder) {
            ps_free(decoder->decoder);
            cmd_ln_free_r(decoder->config);
        }
    }
}

Recognizer::Decoder& Recognizer::scriptDecoder() {
    if (m_script.decoder)
        return m_script;
    // The general model's options with a dictionary of the fallback words and no language
    // model: each script brings its own.
    std::string dictionary;
    for (const auto& [word, probability] : m_fallback) {
        if (const std::string phones = pronunciationIn(m_general.decoder, word); !phones.empty())
            dictionary += word + " " + phones + "\n";
    }
    const TemporaryFile dictionaryFile(dictionary);
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& option : m_options) {
        if (option.first != "lm" && option.first != "dict" && option.first != "fwdflat")
            options.push_back(option);
    }
    options.emplace_back("dict", dictionaryFile.path());
    // With a script's narrow language model the tree pass already finds the words; the
    // flat-lexicon pass would double the decoding time for no gain.
    options.emplace_back("fwdflat", "no");
    std::tie(m_script.config, m_script.decoder) = openDecoder(options);
    return m_script;
}

const Recognizer::ContextSearch& Recognizer::searchFor(std::string_view context,
                                                       const std::string& language) {
    for (auto it = m_contextSearches.begin(); it != m_contextSearches.end(); ++it) {
        if (it->context == context && it->language == language) {
            std::rotate(m_contextSearches.begin(), it, it + 1);
            return m_contextSearches.front();
        }
    }
    std::string name = "script" + std::to_string(m_searchesBuilt++);
    ScriptOrder order = buildSearch(context, name, language);
    m_contextSearches.push_front({std::string(context), language, std::move(name), std::move(order)});
    if (m_contextSearches.size() > keptContexts) {
        ps_unset_search(m_script.decoder, m_contextSearches.back().name.c_str());
        m_contextSearches.pop_back();
    }
    return m_contextSearches.front();
}

void Recognizer::learnWords(const std::vector<std::vector<std::string>>& phrases) {
    ps_decoder_t* script = scriptDecoder().decoder;
    // Per language, the words to ask espeak-ng for, as they go into the dictionary.
    std::map<std::string, std::vector<std::string>> unknown;
    for (const auto& phrase : phrases) {
        for (const std::string& word : phrase) {
            if (!pronunciationIn(script, word).empty())
                continue;
            const auto [plain, language] = wordAndLanguage(word);
            std::vector<std::string>& missing = unknown[language];
            if (const std::string phones = language == "en" ? pronunciationIn(m_general.decoder, word) : "";
                !phones.empty())
                ps_add_word(script, word.c_str(), phones.c_str(), FALSE);
            else if (std::find(missing.begin(), missing.end(), word) == missing.end())
                missing.push_back(word);
        }
    }
    for (const auto& [language, words] : unknown) {
        std::vector<std::string> plainWords;
        for (const std::string& word : words)
            plainWords.push_back(wordAndLanguage(word).first);
        const std::vector<std::string> pronunciations = espeakPronunciations(plainWords, language);
        for (size_t i = 0; i < words.size(); ++i) {
            if (!pronunciations[i].empty())
                ps_add_word(script, words[i].c_str(), pronunciations[i].c_str(), FALSE);
        }
    }
}

ScriptOrder Recognizer::buildSearch(std::string_view context, const std::string& name,
                                    const std::string& language) {
    std::vector<std::vector<std::string>> script = scriptPhrases(context);
    // The first line is the script; the lines after it, the wake word and the commands, stay
    // English words whatever the language.
    if (language != "en" && !script.empty()) {
        for (std::string& word : script.front())
            word = taggedWord(word, language);
    }
    learnWords(script);
    // A word still missing from the dictionary would be dropped by the decoder anyway; leaving
    // it out here also keeps the word pairs around it from pointing at nothing.
    std::vector<std::vector<std::string>> phrases;
    for (const auto& phrase : script) {
        phrases.emplace_back();
        for (const std::string& word : phrase) {
            if (!pronunciationIn(m_script.decoder, word).empty())
                phrases.back().push_back(word);
            else if (!phrases.back().empty())
                phrases.emplace_back();
        }
    }
    const TemporaryFile arpa(scriptArpa(phrases, m_fallback));
    ngram_model_t* model =
        ngram_model_read(m_script.config, arpa.path(), NGRAM_ARPA, ps_get_logmath(m_script.decoder));
    if (!model)
        throw std::runtime_error("the script language model could not be built");
    const int added = ps_set_lm(m_script.decoder, name.c_str(), model);
    ngram_model_free(model);
    if (added < 0)
        throw std::runtime_error("the decoder refused the script language model");
    return ScriptOrder(phrases);
}

std::vector<RecognizedWord> Recognizer::transcribe(const std::vector<std::int16_t>& samples,
                                                   std::string_view scriptContext,
                                                   const std::string& language) {
    ps_decoder_t* decoder = m_general.decoder;
    const ContextSearch* search = nullptr;
    if (!scriptContext.empty()) {
        search = &searchFor(scriptContext, language);
        decoder = m_script.decoder;
        const char* current = ps_get_search(decoder);
        if ((!current || current != search->name) && ps_set_search(decoder, search->name.c_str()) < 0)
            throw std::runtime_error("decoder failed to switch its language model");
    }
    if (ps_start_utt(decoder) < 0)
        throw std::runtime_error("decoder failed to start an utterance");
    const int processed = ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    if (processed < 0)
        throw std::runtime_error("decoder failed on the audio");

    std::vector<RecognizedWord> words;
    logmath_t* logmath = ps_get_logmath(decoder);
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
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
        RecognizedWord recognized{withoutPronunciationSuffix(word), startFrame / m_framesPerSecond,
                                  (endFrame + 1) / m_framesPerSecond, probability};
        if (!search || isPlausibleScriptWord(recognized, pronunciationIn(decoder, word)))
            words.push_back(std::move(recognized));
    }
    if (!search)
        return words;
    std::vector<RecognizedWord> kept = inScriptRuns(std::move(words), search->order);
    for (RecognizedWord& word : kept)
        word.word = wordAndLanguage(word.word).first;
    return kept;
}
