/*
 * Turns one inference request into a status, a body and a content type. The context size and the
 * language are checked before the WAV is decoded, and the recognizer runs only when all three
 * pass; answerEntries then cuts its words to the requested shape for the JSON. Bad input comes
 * back as a reply, while an exception from the recognizer is left to the caller.
 */
#include "inference_handler.h"

#include "recognizer.h"
#include "wav_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

InferenceReply answerInference(Recognizer& recognizer, std::string_view wav, std::string_view scriptContext,
                               WordShape shape, const std::string& language) {
    if (scriptContext.size() > maxScriptContextBytes)
        return {413,
                "script_context is " + std::to_string(scriptContext.size()) + " bytes; at most " +
                    std::to_string(maxScriptContextBytes) + " are accepted\n",
                "text/plain"};
    // It names the espeak-ng voice on a command line: letters only.
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return {400, "language \"" + language + "\" is not a two- or three-letter code such as \"de\"\n",
                "text/plain"};
    std::vector<std::int16_t> samples;
    // Only std::invalid_argument counts as the client's mistake; other exceptions pass through.
    try {
        samples = readPcm16kMono(wav);
    } catch (const std::invalid_argument& error) {
        return {400, std::string("invalid WAV: ") + error.what() + "\n", "text/plain"};
    }
    const std::vector<RecognizedWord> recognized =
        answerEntries(recognizer.transcribe(samples, scriptContext, language), shape);

    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    std::string text;
    for (const RecognizedWord& word : recognized) {
        // A list of pairs that each begin with a string becomes a JSON object, not an array.
        words.push_back({{"word", word.word},
                         {"start", word.start},
                         {"end", word.end},
                         {"probability", word.probability}});
        // No separator is added, so a space between words has to be part of the entries
        // themselves.
        text += word.word;
    }
    // At 16000 samples a second, 40000 samples last 2.5 seconds.
    const double duration = samples.size() / 16000.0;
    // Stays an empty array when nothing was recognized, as front() and back() need at least one
    // word. Otherwise one segment spans all the words.
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    if (!recognized.empty())
        segments.push_back({{"id", 0},
                            {"text", text},
                            {"start", recognized.front().start},
                            {"end", recognized.back().end},
                            {"words", words}});
    const nlohmann::ordered_json answer = {{"task", "transcribe"},
                                           {"language", language},
                                           {"duration", duration},
                                           {"text", text},
                                           {"segments", segments}};
    // dump() throws on text that is not valid UTF-8, which also reaches the caller as an
    // exception.
    return {200, answer.dump(), "application/json"};
}
