// libFuzzer target: entity decoding and punctuation tidying on arbitrary text.
#include "import/text_tidy.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    decodeHtmlEntities(text);
    tidyPunctuationSpacing(text);
    return 0;
}
