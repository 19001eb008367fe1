#pragma once

#include "audio/input_device.h"
#include "audio/stream.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

// How a recording is made. The PCM is always signed 16-bit little-endian.
struct RecordConfig {
    int bitRate = 128000;
    int sampleRate = 16000;
    int numChannels = 1;
    // None: the system default input.
    std::optional<QString> deviceId;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// The platform audio recorder: one recording at a time.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    virtual QCoro::Task<bool> hasPermission() = 0;
    virtual QCoro::Task<QList<InputDeviceInfo>> listInputDevices() = 0;
    // Starts a recording (ending any earlier one) and returns its chunks; cancelling the
    // stream ends the recording.
    virtual QCoro::Task<std::shared_ptr<PcmStream>> startStream(RecordConfig config) = 0;
    // The loudest level of each interval of the current recording, in dBFS.
    virtual std::shared_ptr<LevelStream> amplitudeChanges(std::chrono::milliseconds interval) = 0;
    virtual QCoro::Task<bool> isRecording() = 0;
    virtual QCoro::Task<> stop() = 0;
};
