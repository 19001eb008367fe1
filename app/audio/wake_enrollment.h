#pragma once

#include "audio/stream.h"
#include "audio/whisper_server.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MicSource;

// Per model label, the normalized words that model heard (at least two), in the order the models
// were tried.
using WakeVariants = std::vector<std::pair<QString, QStringList>>;

// Learns how the speech models hear the user say the wake word: records it once from the shared
// microphone, then has every installed model transcribe that recording, one server at a time.
// Made for one capture and dropped afterwards.
class WakeEnrollment {
public:
    using ListSetups = std::function<QCoro::Task<QList<WhisperSetup>>()>;
    using StartServer = std::function<QCoro::Task<std::unique_ptr<WhisperServer>>(WhisperSetup)>;
    using StatusCallback = std::function<void(const QString&)>;

    // How long the wake word is recorded.
    static constexpr std::chrono::milliseconds recordingLength{3000};
    // The port of the enrollment's servers; the prompter's server uses another.
    static constexpr quint16 serverPort = 8188;

    WakeEnrollment(MicSource& mic, ListSetups listSetups, StartServer startServer);
    ~WakeEnrollment();

    // Records from the device (none: the default input) and transcribes with every setup.
    // Reports each step through onStatus. Throws with a sentence for the user: no installation
    // (before recording), MicPermissionException, a recording taken over by another capture,
    // a server's start error, a transcription error (after stopping that server). An empty
    // result means nothing usable was heard.
    QCoro::Task<WakeVariants> capture(std::optional<QString> micDeviceId, StatusCallback onStatus);

    // Ends the recording and the running server at once, for a panel that goes away; capture()
    // then returns what it has without trying further models.
    void abandon();

    // The installations of "base.en" and "tiny.en", without two of the same model file.
    static QCoro::Task<QList<WhisperSetup>> defaultSetups();
    // The enrollment's server: port 8188 exactly (a taken port fails the start), 4 threads.
    static QCoro::Task<std::unique_ptr<WhisperServer>> startEnrollmentServer(WhisperSetup setup);
    // "base.en" for ".../ggml-base.en.bin"; the file name itself for other names.
    static QString modelLabel(const QString& modelPath);

private:
    QCoro::Task<QByteArray> _record(std::optional<QString> micDeviceId);
    QCoro::Task<QStringList> _transcribe(const WhisperSetup& setup, const QByteArray& wav);

    MicSource& m_mic;
    ListSetups m_listSetups;
    StartServer m_startServer;
    bool m_abandoned = false;
    std::shared_ptr<PcmStream> m_recording;
    WhisperServer* m_server = nullptr;
};
