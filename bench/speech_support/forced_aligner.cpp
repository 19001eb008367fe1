/*
 * Builds a one-sentence grammar from the transcript, decodes the audio against it and reads the
 * word ends off the decoder's segments. The model is loaded once, in the constructor, and each
 * align() call adds its own grammar to that decoder. The result has one entry per token
 * throughout; known maps the grammar's words back to token positions.
 */
#include "forced_aligner.h"

#include <pocketsphinx.h>

#include <stdexcept>
#include <string>
#include <vector>

ForcedAligner::ForcedAligner() {
    const std::string model = POCKETSPHINX_MODEL_DIR;
    const std::string hmm = model + "/en-us/en-us";
    const std::string dict = model + "/en-us/cmudict-en-us.dict";
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                           "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
    m_decoder = m_config ? ps_init(m_config) : nullptr;
    if (!m_decoder)
        throw std::runtime_error("pocketsphinx could not load its en-us model");
}

ForcedAligner::~ForcedAligner() {
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

QList<std::optional<double>> ForcedAligner::align(const QByteArray& pcm, const QStringList& tokens) {
    QList<std::optional<double>> ends(tokens.size());
    QList<qsizetype> known;
    std::string grammar = "#JSGF V1.0;\ngrammar transcript;\npublic <utterance> =";
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const std::string word = tokens[i].toStdString();
        char* pronunciation = ps_lookup_word(m_decoder, word.c_str());
        // A word the dictionary lacks stays out of the grammar and keeps its empty end.
        if (!pronunciation)
            continue;
        ckd_free(pronunciation);
        known.append(i);
        grammar.append(" ").append(word);
    }
    grammar += ";\n";
    if (known.isEmpty())
        return ends;
    const std::string name = std::string("g").append(std::to_string(m_grammars++));
    if (ps_set_jsgf_string(m_decoder, name.c_str(), grammar.c_str()) < 0 ||
        ps_set_search(m_decoder, name.c_str()) < 0)
        return ends;
    ps_start_utt(m_decoder);
    // The length is in 16-bit samples, hence the halving; the final TRUE says this is the whole
    // utterance.
    ps_process_raw(m_decoder, reinterpret_cast<const int16*>(pcm.constData()), size_t(pcm.size() / 2), FALSE,
                   TRUE);
    ps_end_utt(m_decoder);
    qsizetype next = 0;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg && next < known.size(); seg = ps_seg_next(seg)) {
        std::string word = ps_seg_word(seg);
        // Silence and noise segments such as <sil> are not transcript words.
        if (word.empty() || word.front() == '<' || word.front() == '[')
            continue;
        // Alternative pronunciations come back numbered: "read(2)" becomes "read".
        if (const auto open = word.find('('); open != std::string::npos && open > 0)
            word.erase(open);
        if (word != tokens[known[next]].toStdString())
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        // Frames last 10 ms and endFrame is inclusive, so end frame 49 gives 0.50 s.
        ends[known[next++]] = (endFrame + 1) / 100.0;
    }
    return ends;
}
