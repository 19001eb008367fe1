#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The samples of a WAV file that holds 16 kHz mono 16-bit PCM. Throws std::invalid_argument
// with a one-line reason for any other format, a malformed file or one without samples.
std::vector<std::int16_t> readPcm16kMono(std::string_view wav);
