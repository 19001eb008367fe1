/*
 * Walks the chunks of a WAV held in memory and copies out the samples of the first data chunk,
 * once a fmt chunk before it has shown the one accepted format. Every failed check leaves through
 * reject as an exception, so no partial result is returned. The little-endian readers do no bounds
 * checks; the walk checks sizes before it calls them.
 */
#include "wav_reader.h"

#include <stdexcept>
#include <string>

namespace {

// Built from the highest byte down, so the host's byte order doesn't matter: 80 3E 00 00 gives
// 0x3E80, which is 16000.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

[[noreturn]] void reject(const std::string& reason) {
    throw std::invalid_argument(reason);
}

} // namespace

std::vector<std::int16_t> readPcm16kMono(std::string_view wav) {
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
        reject("not a RIFF/WAVE file");
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string_view id = wav.substr(at, 4);
        const std::size_t size = le32(wav, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + size > wav.size())
                reject("malformed fmt chunk");
            const auto format = le16(wav, body);
            const auto channels = le16(wav, body + 2);
            const auto rate = le32(wav, body + 4);
            const auto bits = le16(wav, body + 14);
            if (format != 1 || channels != 1 || rate != 16000 || bits != 16)
                reject("audio must be 16 kHz mono 16-bit PCM (got format " + std::to_string(format) + ", " +
                       std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz, " +
                       std::to_string(bits) + " bits)");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                reject("data chunk before fmt chunk");
            // The loop condition keeps body within the file, so this subtraction can't wrap.
            if (size > wav.size() - body)
                reject("data chunk runs past the end of the file");
            if (size < 2)
                reject("no audio samples");
            // An odd last byte is dropped: 5 bytes give 2 samples.
            std::vector<std::int16_t> samples(size / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(le16(wav, body + 2 * i));
            return samples;
        }
        // Chunks are padded to an even length that size leaves out: after a 5-byte body the next
        // header begins 6 bytes on.
        at = body + size + (size & 1);
    }
    reject(haveFormat ? "no data chunk" : "no fmt chunk");
}
