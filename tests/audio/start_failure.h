#pragma once

#include "audio/whisper_server.h"
#include "test_support.h"

// The message with which starting a speech server failed, or empty when it started.
inline QString startFailure(QCoro::Task<std::unique_ptr<WhisperServer>>&& task) {
    try {
        testing::await(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}
