#pragma once

#include "audio/audio_recorder.h"

#include <QObject>
#include <QTimer>

class QAudioSource;
class QIODevice;

// The audio recorder over Qt Multimedia: QMediaDevices lists the inputs, QAudioSource captures
// Int16 PCM with a small buffer, and levels are the loudest sample of each interval.
class QtAudioRecorder : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<QList<InputDeviceInfo>> listInputDevices() override;
    QCoro::Task<std::shared_ptr<PcmStream>> startStream(RecordConfig config) override;
    std::shared_ptr<LevelStream> amplitudeChanges(std::chrono::milliseconds interval) override;
    QCoro::Task<bool> isRecording() override;
    QCoro::Task<> stop() override;

private:
    void readAvailable();
    void onStateChanged();
    void emitLevel();
    void endRecording();
    void discardSource();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_input = nullptr;
    std::shared_ptr<PcmStream> m_stream;
    std::shared_ptr<LevelStream> m_levels;
    QTimer m_levelTimer;
    int m_peak = 0;
};
