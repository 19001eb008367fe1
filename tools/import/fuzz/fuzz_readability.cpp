// libFuzzer target: readable-text extraction and title search on arbitrary page text.
#include "import/readability.h"
#include "import/web_import.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    readabilityExtract(html);
    _titleFrom(html);
    return 0;
}
