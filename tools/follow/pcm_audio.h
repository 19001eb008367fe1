#pragma once

#include <QByteArray>
#include <QString>

// 16 kHz mono Int16 recordings for the voice-following tools.

// The PCM of a 16 kHz mono 16-bit WAV file; throws std::runtime_error for anything else.
QByteArray readWavPcm(const QString& path);
// Writes PCM as a WAV file; throws std::runtime_error when it cannot.
void writeWavFile(const QString& path, const QByteArray& pcm);
// Speech with noise (repeated as needed) added at the given speech-to-noise ratio in dB.
QByteArray mixAtSnr(const QByteArray& speech, const QByteArray& noise, double snrDb);
// The root mean square of all samples.
double pcmRms(const QByteArray& pcm);
