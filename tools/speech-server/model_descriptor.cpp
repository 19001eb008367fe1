/*
 * Turns a model file into name and value pairs in file order, checking the signature line before
 * it parses any option and the required names once all are read.
 */
#include "model_descriptor.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::string_view firstLine = "quillory-speech-model 1";

// Stripping "\r" lets files with CRLF line ends parse alike, since the binary stream leaves it in;
// blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

ModelDescriptor readModelDescriptor(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read model file " + path);
    std::string line;
    if (!std::getline(in, line) || trimmed(line) != firstLine)
        throw std::runtime_error("model file " + path +
                                 " is not a speech model descriptor (first line must be \"" +
                                 std::string(firstLine) + "\")");
    ModelDescriptor descriptor;
    // Starts at 1 for the signature line already read; skipped lines count too, so errors give the
    // real line number.
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Only the first blank splits, so "dict /a b.dict" gives "dict" and "/a b.dict"; trimming
        // beforehand guarantees both parts are non-empty.
        const auto space = line.find_first_of(" \t");
        if (space == std::string::npos)
            throw std::runtime_error("model file " + path + " line " + std::to_string(number) +
                                     ": expected \"name value\"");
        descriptor.options.emplace_back(line.substr(0, space), trimmed(line.substr(space)));
    }
    // Checks names only; the values are not opened here.
    for (const char* required : {"hmm", "lm", "dict"}) {
        bool found = false;
        for (const auto& option : descriptor.options)
            found = found || option.first == required;
        if (!found)
            throw std::runtime_error("model file " + path + " names no \"" + required + "\"");
    }
    return descriptor;
}
