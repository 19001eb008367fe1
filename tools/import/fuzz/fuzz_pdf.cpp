// libFuzzer target: PDF text extraction on arbitrary bytes.
#include "import/importers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        extractPdfText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const ImportException&) {
    }
    return 0;
}
