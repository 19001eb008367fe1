#include "live_follow.h"

#include "audio/qt_audio_recorder.h"
#include "common/async.h"
#include "common/child_process.h"
#include "common/unhandled.h"
#include "pcm_audio.h"
#include "speech_service.h"

#include <QCoroTimer>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString virtualMicId = QStringLiteral("quillory_mic");
const QString virtualSpeaker = QStringLiteral("quillory_speaker");
// Long enough for the last window and the flush of the hold-back after the audio ends.
constexpr double tailSeconds = 5;
constexpr qsizetype chunkBytes = 3200;

double rounded(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

QString readScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

void LiveFollow::_print(ordered_json line) const {
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

double LiveFollow::_secondsPlayed() const {
    if (m_playClock.isValid())
        return std::min(m_audioSeconds, m_playClock.elapsed() / 1000.0);
    return m_fedBytes / 32000.0;
}

std::shared_ptr<PcmStream> LiveFollow::_fileStream(const QByteArray& pcm) {
    auto stream = std::make_shared<PcmStream>();
    m_feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_feeder, &QTimer::timeout, [this, stream, pcm] {
        const qsizetype at = m_fedBytes;
        if (at >= pcm.size()) {
            m_feeder.stop();
            stream->close();
            return;
        }
        const QByteArray chunk = pcm.mid(at, chunkBytes);
        m_fedBytes += chunk.size();
        stream->add(chunk);
    });
    m_feeder.start(100ms);
    return stream;
}

QCoro::Task<std::shared_ptr<PcmStream>> LiveFollow::_virtualMicStream(const QByteArray& pcm) {
    m_mic = std::make_unique<RecordMicSource>(std::make_unique<QtAudioRecorder>());
    const QList<InputDeviceInfo> devices = co_await m_mic->listDevices();
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [](const InputDeviceInfo& d) { return d.id == virtualMicId; });
    if (!listed)
        throw std::runtime_error("the virtual microphone is not running (scripts/virtual-mic start)");
    std::shared_ptr<PcmStream> stream = co_await m_mic->capturePcm(virtualMicId);
    const QString played = m_temp.filePath(QStringLiteral("played.wav"));
    writeWavFile(played, pcm);
    QCoro::Task<> start = startChildProcess(m_player, QStringLiteral("paplay"),
                                            {QStringLiteral("--device=") + virtualSpeaker, played});
    co_await std::move(start);
    m_playClock.start();
    co_return stream;
}

QCoro::Task<std::shared_ptr<PcmStream>> LiveFollow::_openAudio(const LiveOptions& options,
                                                               const QByteArray& pcm) {
    if (options.mic == QStringLiteral("file"))
        co_return _fileStream(pcm);
    std::shared_ptr<PcmStream> stream = co_await _virtualMicStream(pcm);
    co_return stream;
}

QCoro::Task<int> LiveFollow::run(LiveOptions options) {
    std::shared_ptr<Transcriber> server;
    std::unique_ptr<WhisperTracker> tracker;
    try {
        m_engine = std::make_unique<Engine>(readScript(options.scriptPath));
        QByteArray pcm = readWavPcm(options.wavPath);
        if (!options.noisePath.isEmpty())
            pcm = mixAtSnr(pcm, readWavPcm(options.noisePath), options.snrDb);
        m_audioSeconds = pcm.size() / 32000.0;

        QCoro::Task<std::shared_ptr<WhisperTranscriber>> starting = startSpeechServer(options.model);
        server = co_await std::move(starting);
        QCoro::Task<std::shared_ptr<PcmStream>> opening = _openAudio(options, pcm);
        const std::shared_ptr<PcmStream> audio = co_await std::move(opening);

        Engine& engine = *m_engine;
        tracker = std::make_unique<WhisperTracker>(
            options.model, engine, [] {},
            [this, &tracker](std::exception_ptr error) {
                m_failed = true;
                startDetached(tracker->stop());
                _print({{"t", rounded(_secondsPlayed())},
                        {"failure", unhandled::describe(error).toStdString()}});
            },
            [this](const QString& tag, const QString& text) {
                _print({{"t", rounded(_secondsPlayed())},
                        {"tag", tag.toStdString()},
                        {"text", text.toStdString()}});
            },
            [this, &engine](qint64 position) {
                _print({{"t", rounded(_secondsPlayed())},
                        {"position", position},
                        {"lost", engine.lost},
                        {"paused", engine.paused},
                        {"commandSeq", engine.commandSeq}});
            },
            audio, server,
            [](QString model) -> QCoro::Task<std::shared_ptr<Transcriber>> {
                QCoro::Task<std::shared_ptr<WhisperTranscriber>> replacement = startSpeechServer(model);
                std::shared_ptr<Transcriber> started = co_await std::move(replacement);
                co_return started;
            },
            stopReplacedServer);
        tracker->start();
        QTimer poll;
        poll.start(100ms);
        while (!m_failed && _secondsPlayed() < m_audioSeconds)
            co_await poll;
        QTimer tail;
        tail.setSingleShot(true);
        tail.start(std::chrono::milliseconds(qint64(tailSeconds * 1000)));
        if (!m_failed)
            co_await tail;
    } catch (...) {
        std::fprintf(stderr, "quillory-follow: %s\n",
                     qPrintable(unhandled::describe(std::current_exception())));
        m_failed = true;
    }
    if (tracker) {
        co_await tracker->stop();
        server = tracker->server();
    }
    if (server)
        co_await server->stop();
    if (m_player.state() != QProcess::NotRunning) {
        m_player.kill();
        m_player.waitForFinished(1000);
    }
    if (m_engine && !m_failed)
        _print({{"done", true}, {"position", m_engine->position}, {"words", m_engine->words.size()}});
    co_return m_failed ? 1 : 0;
}
