#pragma once

#include "audio/mic_source.h"
#include "audio/whisper_tracker.h"
#include "audio/whisper_transcriber.h"
#include "engine/align.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

struct LiveOptions {
    QString scriptPath;
    QString wavPath;
    QString model = QStringLiteral("base.en");
    // "virtual": played into the virtual microphone and captured; "file": fed at real-time pace.
    QString mic = QStringLiteral("virtual");
    QString noisePath;
    double snrDb = 10;
};

// Follows a recording live, as the prompter does: the speech server, WhisperTracker and
// Engine, printing one JSON line per position report and per tracker log line.
class LiveFollow {
public:
    // The exit status: 0 when the run completed, 1 when it could not start or the tracker failed.
    QCoro::Task<int> run(LiveOptions options);

private:
    QCoro::Task<std::shared_ptr<PcmStream>> _openAudio(const LiveOptions& options, const QByteArray& pcm);
    std::shared_ptr<PcmStream> _fileStream(const QByteArray& pcm);
    QCoro::Task<std::shared_ptr<PcmStream>> _virtualMicStream(const QByteArray& pcm);
    double _secondsPlayed() const;
    void _print(nlohmann::ordered_json line) const;

    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<RecordMicSource> m_mic;
    QProcess m_player;
    QTemporaryDir m_temp;
    QTimer m_feeder;
    QElapsedTimer m_playClock;
    double m_audioSeconds = 0;
    // Counted in bytes, so the end of the file compares equal to its length in seconds.
    qsizetype m_fedBytes = 0;
    bool m_failed = false;
};
