#pragma once

#include "audio/timed_word.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <optional>

// What the speech tracker needs of a speech server: transcribe one WAV, and stop; and what the
// diagnostics tell of it.
class Transcriber {
public:
    virtual ~Transcriber() = default;

    // The recognized words of the WAV, in order; throws on any transport or server error. The
    // script context is a hint the server may use or ignore (see WhisperServer).
    virtual QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString scriptContext) = 0;
    virtual QCoro::Task<> stop() = 0;
    // The threads the server decodes with, where it tells them.
    virtual std::optional<int> threads() const { return std::nullopt; }
};
