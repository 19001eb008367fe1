/*
 * Fills a fixed 44-byte header in little-endian order on any host, then copies the samples behind
 * it.
 */
#include "audio/wav.h"

#include <QtEndian>

#include <cstring>

QByteArray buildWav(const QByteArray& pcm) {
    QByteArray wav(44 + pcm.size(), Qt::Uninitialized);
    char* header = wav.data();
    const auto put32 = [header](int at, quint32 value) { qToLittleEndian(value, header + at); };
    const auto put16 = [header](int at, quint16 value) { qToLittleEndian(value, header + at); };
    memcpy(header, "RIFF", 4);
    // Counts all but the first 8 bytes: 96000 bytes of samples give 96036.
    put32(4, quint32(pcm.size()) + 36);
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 16000);
    // Bytes per second: 16000 samples of 2 bytes.
    put32(28, 32000);
    put16(32, 2);
    put16(34, 16);
    memcpy(header + 36, "data", 4);
    put32(40, quint32(pcm.size()));
    memcpy(header + 44, pcm.constData(), pcm.size());
    return wav;
}
