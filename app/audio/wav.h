#pragma once

#include <QByteArray>

// A WAV file around 16 kHz mono 16-bit PCM: the 44-byte header, then the PCM unchanged.
QByteArray buildWav(const QByteArray& pcm);
