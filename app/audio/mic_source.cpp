/*
 * Serves captures and the level test from a single recorder. A capture asks for permission,
 * chooses the device and hands the started stream to its caller. A level test takes the same steps
 * from its listen callback, then joins two recorder streams: the amplitudes feed the level stream,
 * while the PCM stream tells when the recording fails or ends. Both subscriptions are members, so
 * that _endLevels() and stop() can cancel them.
 */
#include "audio/mic_source.h"

#include "common/async.h"

#include <chrono>

using namespace std::chrono_literals;

RecordMicSource::RecordMicSource(std::unique_ptr<AudioRecorder> recorder) : m_recorder(std::move(recorder)) {}

// Looks the stored id up among the devices present now, so that only an id the recorder has just
// listed is passed on.
QCoro::Task<std::optional<QString>> RecordMicSource::_chooseDevice(std::optional<QString> deviceId) {
    if (!deviceId)
        co_return std::nullopt;
    const QList<InputDeviceInfo> devices = co_await m_recorder->listInputDevices();
    for (const InputDeviceInfo& device : devices) {
        if (device.id == *deviceId)
            co_return device.id;
    }
    // An unplugged or renamed device: the default input, without a message.
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<PcmStream>> RecordMicSource::capturePcm(std::optional<QString> deviceId) {
    const bool permitted = co_await m_recorder->hasPermission();
    if (!permitted)
        throw MicPermissionException();
    const std::optional<QString> device = co_await _chooseDevice(deviceId);
    // The rate and channel count stay at the defaults of RecordConfig, 16000 and 1, which is the
    // format capturePcm() promises.
    RecordConfig config;
    config.deviceId = device;
    std::shared_ptr<PcmStream> stream = co_await m_recorder->startStream(config);
    co_return stream;
}

std::shared_ptr<LevelStream> RecordMicSource::levels(std::optional<QString> deviceId) {
    auto levels = std::make_shared<LevelStream>();
    // The callbacks get a weak pointer: the stream holds them, and a shared pointer to itself
    // would keep it alive for good.
    std::weak_ptr<LevelStream> weak = levels;
    levels->setOnListen([this, weak, deviceId] { startDetached(_runLevels(weak, deviceId)); });
    levels->setOnCancel([this] { _endLevels(); });
    return levels;
}

QCoro::Task<> RecordMicSource::_runLevels(std::weak_ptr<LevelStream> levels,
                                          std::optional<QString> deviceId) {
    // Shared by the start-up below and by both recorder streams. An error that comes after the
    // level stream is gone is dropped.
    const auto forwardError = [levels](std::exception_ptr error) {
        if (const auto open = levels.lock())
            open->addError(error);
    };
    try {
        const bool permitted = co_await m_recorder->hasPermission();
        if (!permitted)
            throw MicPermissionException();
        const std::optional<QString> device = co_await _chooseDevice(deviceId);
        RecordConfig config;
        config.sampleRate = 44100;
        config.numChannels = 2;
        config.deviceId = device;
        std::shared_ptr<PcmStream> pcm = co_await m_recorder->startStream(config);
        const auto open = levels.lock();
        if (!open || !open->isOpen()) {
            // The listener left while the recording started.
            pcm->cancel();
            co_return;
        }
        // Requested only after startStream(): QtAudioRecorder closes its current level stream when
        // a recording starts, so one requested earlier would already be closed.
        m_amplitudeSubscription = m_recorder->amplitudeChanges(80ms);
        m_amplitudeSubscription->listen({[levels](double level) {
                                             if (const auto open = levels.lock())
                                                 open->add(level);
                                         },
                                         forwardError,
                                         {}});
        m_levelsSubscription = pcm;
        // A capture started meanwhile replaces this recording: the level stream ends with it.
        m_levelsSubscription->listen({[](const QByteArray&) {}, forwardError,
                                      [levels] {
                                          if (const auto open = levels.lock())
                                              open->close();
                                      }});
    } catch (...) {
        forwardError(std::current_exception());
    }
}

void RecordMicSource::_endLevels() {
    // Each member is emptied before its stream is cancelled, so a call that comes back here during
    // the cancelling finds nothing left to cancel.
    if (const auto amplitude = std::exchange(m_amplitudeSubscription, nullptr))
        amplitude->cancel();
    const auto pcm = std::exchange(m_levelsSubscription, nullptr);
    // Only the level recording itself is stopped: a capture that replaced it keeps running.
    if (!pcm || !pcm->isOpen())
        return;
    pcm->cancel();
    startDetached(m_recorder->stop());
}

QCoro::Task<QList<InputDeviceInfo>> RecordMicSource::listDevices() {
    QList<InputDeviceInfo> devices = co_await m_recorder->listInputDevices();
    co_return devices;
}

QCoro::Task<> RecordMicSource::stop() {
    if (const auto pcm = std::exchange(m_levelsSubscription, nullptr))
        pcm->cancel();
    if (const auto amplitude = std::exchange(m_amplitudeSubscription, nullptr))
        amplitude->cancel();
    // Asked after the cancelling above, which may already have ended the recording.
    const bool recording = co_await m_recorder->isRecording();
    if (recording)
        co_await m_recorder->stop();
}
