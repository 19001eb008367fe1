// libFuzzer target: .docx text extraction on arbitrary bytes. Anticipated and ordinary errors
// are fine; crashes, leaks and undefined behaviour are not.
#include "import/importers.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        extractDocxText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::exception&) {
    }
    return 0;
}
