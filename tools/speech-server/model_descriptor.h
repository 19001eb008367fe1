#pragma once

#include <string>
#include <utility>
#include <vector>

// A model file of this server: a small text file that names the acoustic model, dictionary and
// language model and the decoder settings. The first line is "quillory-speech-model 1"; every
// further line that is not empty or a "#" comment is "name value", handed to the decoder as
// "-name value".
struct ModelDescriptor {
    std::vector<std::pair<std::string, std::string>> options;
};

// Reads a model file; throws std::runtime_error with a readable sentence when the file cannot
// be read or is not a model descriptor.
ModelDescriptor readModelDescriptor(const std::string& path);
