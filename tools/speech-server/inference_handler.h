#pragma once

#include "word_pieces.h"

#include <string>
#include <string_view>

class Recognizer;

// The answer to one POST /inference.
struct InferenceReply {
    int status = 200;
    std::string body;
    std::string contentType;
};

// The largest script context a request may carry: far more than the few hundred words a
// tracker sends, small enough that a language model is built from it in milliseconds.
constexpr size_t maxScriptContextBytes = 64 * 1024;

// Decodes the WAV of one inference request, with a language model built from the script
// context when one is given (see Recognizer::transcribe). A context over
// maxScriptContextBytes gets status 413. A WAV that is not 16 kHz mono 16-bit, is
// malformed or holds no samples gets status 400 with a one-line reason; otherwise status 200
// and whisper's verbose JSON shape: segments with words ("word", "start", "end",
// "probability") cut as `shape` says, times in seconds from the start of the submitted audio.
// The language (the request's "language" field, "en" without one) is the script's and the
// answer's; one that is not two or three lower-case letters gets status 400.
InferenceReply answerInference(Recognizer& recognizer, std::string_view wav, std::string_view scriptContext,
                               WordShape shape, const std::string& language = "en");
