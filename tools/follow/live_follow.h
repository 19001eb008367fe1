#pragma once

#include "audio/mic_source.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class PrompterRun;

struct LiveOptions {
    QString scriptPath;
    QString wavPath;
    QString model = QStringLiteral("base.en");
    // The recognition language as the settings store it.
    QString language = QStringLiteral("en-US");
    // "virtual": played into the virtual microphone and captured; "file": fed at real-time pace.
    QString mic = QStringLiteral("virtual");
    QString noisePath;
    double snrDb = 10;
};

// The microphone a prompting run hears in the tool: a recording, played from the moment the
// tracker listens to the capture, so that none of it goes unheard. Through the virtual
// microphone it is played into the virtual speaker and captured by the system's recorder;
// otherwise the capture is the recording itself, fed at real-time pace. A recording that
// cannot be played ends the capture with the error.
class RecordingMic : public MicSource {
public:
    RecordingMic(QByteArray pcm, bool throughVirtualMic);
    ~RecordingMic() override;

    QCoro::Task<std::shared_ptr<PcmStream>> capturePcm(std::optional<QString> deviceId) override;
    std::shared_ptr<LevelStream> levels(std::optional<QString> deviceId) override;
    // The system's input devices through the virtual microphone, none otherwise.
    QCoro::Task<QList<InputDeviceInfo>> listDevices() override;
    QCoro::Task<> stop() override;

    // The tool's time base: seconds of the recording played so far.
    double secondsPlayed() const;
    double seconds() const { return m_pcm.size() / 32000.0; }

private:
    void _feed();
    QCoro::Task<> _play(std::weak_ptr<PcmStream> capture);

    const QByteArray m_pcm;
    std::unique_ptr<RecordMicSource> m_recorder;
    std::shared_ptr<PcmStream> m_fed;
    QTimer m_feeder;
    // Counted in bytes, so the end of the recording compares equal to its length in seconds.
    qsizetype m_fedBytes = 0;
    QProcess m_player;
    QTemporaryDir m_temp;
    QElapsedTimer m_playClock;
};

// Follows a recording live, as the prompter does: a prompting run over the script hears it,
// and the tool prints one JSON line per position report and per log line of the run. The run
// owns the speech servers, the capture and the tracker; a run that falls back to the simulated
// reader is the tool's failure, so no simulated reading is reported as a live one.
class LiveFollow {
public:
    // The exit status: 0 when the run completed, 1 when it could not start or the voice failed.
    QCoro::Task<int> run(LiveOptions options);

private:
    void _connect(PrompterRun& run);
    double _secondsPlayed() const;
    void _print(nlohmann::ordered_json line) const;

    std::unique_ptr<RecordingMic> m_mic;
    bool m_failed = false;
};
