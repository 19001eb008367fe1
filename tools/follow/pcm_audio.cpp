/*
 * Reads, writes, measures and mixes recordings held as raw little-endian 16-bit samples in a byte
 * array. mixAtSnr takes the loudness of both inputs from pcmRms, and both functions read through
 * sampleAt, which counts in samples rather than bytes. The two file functions throw with the path
 * in the message.
 */
#include "pcm_audio.h"

#include "audio/wav.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& path, const char* why) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, QLatin1StringView(why)).toStdString());
}

qint16 sampleAt(const QByteArray& pcm, qsizetype index) {
    return qFromLittleEndian<qint16>(pcm.constData() + 2 * index);
}

} // namespace

QByteArray readWavPcm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        fail(path, "not a WAV file");
    bool formatOk = false;
    // Goes on only while a whole 8-byte chunk header is left, so body cannot pass the end and the
    // subtraction in the size check stays at zero or above.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size > bytes.size() - body)
            fail(path, "truncated chunk");
        if (id == "fmt " && size >= 16) {
            const char* fmt = bytes.constData() + body;
            formatOk = qFromLittleEndian<quint16>(fmt) == 1 && qFromLittleEndian<quint16>(fmt + 2) == 1 &&
                       qFromLittleEndian<quint32>(fmt + 4) == 16000 &&
                       qFromLittleEndian<quint16>(fmt + 14) == 16;
        } else if (id == "data") {
            // Still false when no "fmt " chunk came before the data, so the order of the chunks
            // matters.
            if (!formatOk)
                fail(path, "not 16 kHz mono 16-bit PCM");
            // Clears the lowest bit, so 7 bytes become 6 and only whole samples are returned.
            return bytes.mid(body, size & ~qsizetype(1));
        }
        // RIFF pads an odd chunk with one byte: a body at 20 with size 5 puts the next header at
        // 26.
        at = body + size + (size & 1);
    }
    fail(path, "no data chunk");
}

void writeWavFile(const QString& path, const QByteArray& pcm) {
    QFile file(path);
    const QByteArray wav = buildWav(pcm);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(wav) != wav.size())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
}

double pcmRms(const QByteArray& pcm) {
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(sampleAt(pcm, i)) * sampleAt(pcm, i);
    return std::sqrt(sum / double(std::max<qsizetype>(count, 1)));
}

QByteArray mixAtSnr(const QByteArray& speech, const QByteArray& noise, double snrDb) {
    const qsizetype count = speech.size() / 2;
    const qsizetype noiseCount = noise.size() / 2;
    const double noiseRms = pcmRms(noise);
    // Empty or silent noise has nothing to scale and would make the gain divide by zero.
    if (noiseCount == 0 || noiseRms == 0)
        return speech;
    // For speech at RMS 1000, noise at 500 and 20 dB, the gain is 1000 / 500 / 10 = 0.2, which
    // brings the noise to 100, a tenth of the speech.
    const double gain = pcmRms(speech) / noiseRms / std::pow(10.0, snrDb / 20);
    QByteArray mixed(count * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const double value = sampleAt(speech, i) + gain * sampleAt(noise, i % noiseCount);
        // Loud sums are held at the Int16 limits; a plain cast would wrap them to the opposite
        // sign.
        qToLittleEndian<qint16>(qint16(std::clamp(std::lround(value), -32768L, 32767L)),
                                mixed.data() + 2 * i);
    }
    return mixed;
}
