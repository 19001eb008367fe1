/*
 * Draws random bytes and writes them out five bits at a time, and compares two codes without
 * stopping at the first difference.
 */
#include "pairing_code.h"

#include <QRandomGenerator>

#include <array>

namespace {

// Must stay a multiple of 4, as the bytes are drawn as whole quint32 words.
constexpr int codeBytes = 16;
constexpr char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

} // namespace

QString newPairingCode() {
    std::array<quint32, codeBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
    QString code;
    quint32 buffer = 0;
    int bits = 0;
    for (int i = 0; i < codeBytes; ++i) {
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            code.append(QLatin1Char(base32Alphabet[(buffer >> bits) & 31]));
        }
    }
    // 128 bits make 25 characters and leave 3 bits, which are shifted up by 2 to fill the 26th.
    if (bits > 0)
        code.append(QLatin1Char(base32Alphabet[(buffer << (5 - bits)) & 31]));
    return code;
}

bool sameCode(QByteArrayView presented, QByteArrayView code) {
    // The code's length is public; every byte of the presented text is looked at either way.
    unsigned char difference = presented.size() == code.size() ? 0 : 1;
    for (qsizetype i = 0; i < presented.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i]) ^
                      static_cast<unsigned char>(code.isEmpty() ? 0 : code[i % code.size()]);
    // Without the second test, an empty presented text would match an empty code.
    return difference == 0 && !code.isEmpty();
}
