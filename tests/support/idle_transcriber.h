#pragma once

#include "audio/transcriber.h"

namespace testing {

// A speech server for a tracker whose microphone delivers less than a window of audio, so the
// tracker never sends it anything. It records whether it was stopped.
class IdleTranscriber : public Transcriber {
public:
    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray, QString) override {
        co_return QList<TimedWord>{};
    }
    QCoro::Task<> stop() override {
        stopped = true;
        co_return;
    }

    bool stopped = false;
};

} // namespace testing
