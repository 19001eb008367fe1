#pragma once

#include <string>
#include <string_view>

class Recognizer;

// The answer to one POST /inference.
struct InferenceReply {
    int status = 200;
    std::string body;
    std::string contentType;
};

// Decodes the WAV of one inference request. A WAV that is not 16 kHz mono 16-bit, is
// malformed or holds no samples gets status 400 with a one-line reason; otherwise status 200
// and whisper's verbose JSON shape: segments with words ("word", "start", "end",
// "probability"), times in seconds from the start of the submitted audio.
InferenceReply answerInference(Recognizer& recognizer, std::string_view wav);
