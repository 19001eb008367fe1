#pragma once

#include "audio/audio_recorder.h"
#include "audio/input_device.h"
#include "audio/mic_permission_exception.h"
#include "audio/stream.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

// The one place where the program talks to the audio recorder: PCM capture for speech
// recognition (16 kHz mono Int16), input levels for the microphone test, the input devices.
class MicSource {
public:
    virtual ~MicSource() = default;

    // The chunks of a new recording of the device (none: the default input); fails with
    // MicPermissionException when access is refused. The recorder makes one recording at a
    // time: a newer capture or level test ends this one, whose stream then ends. Each user
    // cancels only the stream it was given, which ends that recording and no other; stop()
    // is not for a user that shares the microphone.
    virtual QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString> deviceId) = 0;
    // Input levels in dBFS, one every 80 ms, while the stream is listened to.
    virtual std::shared_ptr<LevelStream> levels(std::optional<QString> deviceId) = 0;
    virtual QCoro::Task<QList<InputDeviceInfo>> listDevices() = 0;
    // Ends the level recording, if any, and the recorder's recording.
    virtual QCoro::Task<> stop() = 0;
};

// The microphone source over one audio recorder, created once for the whole run.
class RecordMicSource : public MicSource {
public:
    explicit RecordMicSource(std::unique_ptr<AudioRecorder> recorder);

    QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString> deviceId) override;
    std::shared_ptr<LevelStream> levels(std::optional<QString> deviceId) override;
    QCoro::Task<QList<InputDeviceInfo>> listDevices() override;
    QCoro::Task<> stop() override;

private:
    QCoro::Task<std::optional<QString>> _chooseDevice(std::optional<QString> deviceId);
    QCoro::Task<> _runLevels(std::weak_ptr<LevelStream> levels, std::optional<QString> deviceId);
    void _endLevels();

    std::unique_ptr<AudioRecorder> m_recorder;
    std::shared_ptr<PcmStream> m_levelsSubscription;
    std::shared_ptr<LevelStream> m_amplitudeSubscription;
};
