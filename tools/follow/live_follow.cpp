/*
 * Runs the prompter over a script while a recording takes the place of the speaker, and prints
 * what happens as JSON lines. LiveFollow::run() loads the script and audio, builds a RecordingMic
 * and hands it to a PrompterRun. Playback begins once the run listens to the capture, and from
 * then on secondsPlayed() is the clock for the printed times and for the end of the loop. The
 * run's signals arrive through _connect(), which sets m_failed on a lost voice or a fallback and
 * so ends the wait. The run uses the microphone by reference and must be destroyed first.
 */
#include "live_follow.h"

#include "audio/qt_audio_recorder.h"
#include "common/async.h"
#include "common/child_process.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "engine/emphasis.h"
#include "models/settings.h"
#include "pcm_audio.h"
#include "prompter/prompter_run.h"
#include "speech_service.h"

#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The capture side, compared with the ids of the listed devices; the name below is the playback
// side, passed to paplay.
const QString virtualMicId = QStringLiteral("quillory_mic");
const QString virtualSpeaker = QStringLiteral("quillory_speaker");
// How the run's "session" line begins when it reads with the simulated reader.
const QString fallbackPrefix = QStringLiteral("simulated reader: ");
// The run's "voice" line when the voice that was listening is lost; a recording played once
// cannot wait for it to come back. Its stream ends with the recording, which is no loss.
const QRegularExpression voiceLost(QStringLiteral("^lost at engine=\\d+: (.*)$"));
// Long enough for the last window and the flush of the hold-back after the audio ends.
constexpr double tailSeconds = 5;
// One tenth of a second at 32000 bytes per second (16 kHz, mono, 16 bits). It belongs to the
// feeder's 100 ms interval: changing only one of them would feed the recording faster or slower
// than real time.
constexpr qsizetype chunkBytes = 3200;

// Rounds to milliseconds to keep the printed times short: 1.23456 becomes 1.235.
double rounded(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

QString readScript(const QString& path) {
    QFile file(path);
    // Throws with the path and the system's reason; run() catches it and turns it into exit status
    // 1.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return QString::fromUtf8(file.readAll());
}

// The script's words as the prompter shows them, one per engine token.
QStringList displayWords(const QString& text) {
    QStringList words;
    for (const QList<StyledWord>& paragraph : styledParagraphs(text)) {
        for (const StyledWord& word : paragraph)
            words.append(word.text);
    }
    return words;
}

} // namespace

// ---- The recording as the run's microphone ----------------------------------------------------

RecordingMic::RecordingMic(QByteArray pcm, bool throughVirtualMic) : m_pcm(std::move(pcm)) {
    // Exactly one of m_recorder and m_fed is set here, and the other methods tell the two modes
    // apart by testing m_recorder.
    if (throughVirtualMic) {
        m_recorder = std::make_unique<RecordMicSource>(std::make_unique<QtAudioRecorder>());
        return;
    }
    m_fed = std::make_shared<PcmStream>();
    m_fed->setOnListen([this] { m_feeder.start(100ms); });
    // Qt's default coarse timer may be off by several percent, which would distort the real-time
    // pace.
    m_feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_feeder, &QTimer::timeout, [this] { _feed(); });
}

RecordingMic::~RecordingMic() {
    // Ends a player that is still running, so it no longer has played.wav open when m_temp removes
    // its folder. The wait is limited to one second.
    if (m_player.state() != QProcess::NotRunning) {
        m_player.kill();
        m_player.waitForFinished(1000);
    }
}

QCoro::Task<std::shared_ptr<PcmStream>> RecordingMic::capturePcm(std::optional<QString> deviceId) {
    if (!m_recorder) {
        // A copy: co_return moves from a member it is given.
        std::shared_ptr<PcmStream> fed = m_fed;
        co_return fed;
    }
    QCoro::Task<std::shared_ptr<PcmStream>> capturing = m_recorder->capturePcm(std::move(deviceId));
    std::shared_ptr<PcmStream> capture = co_await std::move(capturing);
    // The callback is stored in the stream itself, so holding a shared pointer there would keep
    // the stream alive through its own callback. The weak pointer avoids that cycle.
    capture->setOnListen([this, weak = std::weak_ptr<PcmStream>(capture)] { startDetached(_play(weak)); });
    co_return capture;
}

std::shared_ptr<LevelStream> RecordingMic::levels(std::optional<QString>) {
    // Nothing in this class adds levels to the stream it returns.
    return std::make_shared<LevelStream>();
}

QCoro::Task<QList<InputDeviceInfo>> RecordingMic::listDevices() {
    if (!m_recorder)
        co_return QList<InputDeviceInfo>{};
    QCoro::Task<QList<InputDeviceInfo>> listing = m_recorder->listDevices();
    QList<InputDeviceInfo> devices = co_await std::move(listing);
    co_return devices;
}

QCoro::Task<> RecordingMic::stop() {
    co_return;
}

double RecordingMic::secondsPlayed() const {
    // The clock becomes valid only once paplay has started; before that the byte count, still 0 in
    // this mode, gives 0. The cap makes a 10-second recording report 10 after 12.3 seconds, so the
    // result reaches seconds() exactly and run() can stop waiting.
    if (m_playClock.isValid())
        return std::min(seconds(), m_playClock.elapsed() / 1000.0);
    return m_fedBytes / 32000.0;
}

void RecordingMic::_feed() {
    // The stream closes one tick after the last chunk. A recording of 8000 bytes goes out as 3200,
    // 3200 and 1600, and the fourth tick closes it.
    if (m_fedBytes >= m_pcm.size()) {
        m_feeder.stop();
        m_fed->close();
        return;
    }
    const QByteArray chunk = m_pcm.mid(m_fedBytes, chunkBytes);
    m_fedBytes += chunk.size();
    m_fed->add(chunk);
}

// Runs detached, so no caller would receive an exception. A failure is kept and passed on through
// the capture stream, where the listener gets it.
QCoro::Task<> RecordingMic::_play(std::weak_ptr<PcmStream> capture) {
    std::exception_ptr failure;
    try {
        const QString played = m_temp.filePath(QStringLiteral("played.wav"));
        writeWavFile(played, m_pcm);
        QCoro::Task<> starting = startChildProcess(m_player, QStringLiteral("paplay"),
                                                   {QStringLiteral("--device=") + virtualSpeaker, played});
        co_await std::move(starting);
        // Started only after the process is running, so the time taken to write the file and
        // launch the player does not count as played.
        m_playClock.start();
    } catch (...) {
        failure = std::current_exception();
    }
    // The capture may have been released during the wait, in which case there is nobody left to
    // tell.
    const std::shared_ptr<PcmStream> open = capture.lock();
    if (failure && open)
        open->addError(failure);
}

// ---- The run -----------------------------------------------------------------------------------

void LiveFollow::_print(ordered_json line) const {
    std::printf("%s\n", line.dump().c_str());
    // Output to a pipe is buffered in blocks; flushing lets a reader see each line as it happens.
    std::fflush(stdout);
}

double LiveFollow::_secondsPlayed() const {
    return m_mic ? m_mic->secondsPlayed() : 0;
}

void LiveFollow::_connect(PrompterRun& run) {
    QObject::connect(&run, &PrompterRun::positionReported, [this, &run](std::optional<VoiceCommand>) {
        // Only the live voice reports here: the simulated reader comes after a failure.
        if (!run.liveTracker())
            return;
        const Engine& engine = run.engine();
        _print({{"t", rounded(_secondsPlayed())},
                {"position", engine.position()},
                {"lost", engine.lost()},
                {"paused", engine.paused()},
                {"commandSeq", engine.commandCount()}});
    });
    // Prints each log line first, then checks it for the two signs of failure. A "voice" line
    // "lost at engine=12: timeout" before the recording's end yields the failure "timeout"; the
    // same line after the end is only printed.
    QObject::connect(&run, &PrompterRun::logged, [this](const QString& tag, const QString& text) {
        const double t = rounded(_secondsPlayed());
        _print({{"t", t}, {"tag", tag.toStdString()}, {"text", text.toStdString()}});
        QString failure;
        if (tag == QStringLiteral("session") && text.startsWith(fallbackPrefix))
            failure = text.mid(fallbackPrefix.size());
        else if (const QRegularExpressionMatch lost = voiceLost.match(text);
                 tag == QStringLiteral("voice") && lost.hasMatch() && _secondsPlayed() < m_mic->seconds())
            failure = lost.captured(1);
        // Only the first failure is printed, since a lost voice may be followed by a fallback line
        // with a reason of its own.
        if (!failure.isEmpty() && !m_failed) {
            m_failed = true;
            _print({{"t", t}, {"failure", failure.toStdString()}});
        }
    });
}

QCoro::Task<int> LiveFollow::run(LiveOptions options) {
    Settings settings;
    settings.modelName = options.model;
    settings.language = options.language;
    // Declared outside the try block, because the final line and the ordered teardown below it
    // need the run.
    std::unique_ptr<PrompterRun> run;
    try {
        const QString text = readScript(options.scriptPath);
        QByteArray pcm = readWavPcm(options.wavPath);
        // Mixing comes before the microphone is built, since RecordingMic keeps its samples
        // constant.
        if (!options.noisePath.isEmpty())
            pcm = mixAtSnr(pcm, readWavPcm(options.noisePath), options.snrDb);
        const bool throughVirtualMic = options.mic != QStringLiteral("file");
        m_mic = std::make_unique<RecordingMic>(std::move(pcm), throughVirtualMic);
        if (throughVirtualMic) {
            QCoro::Task<QList<InputDeviceInfo>> listing = m_mic->listDevices();
            const QList<InputDeviceInfo> devices = co_await std::move(listing);
            const bool listed = std::any_of(devices.begin(), devices.end(),
                                            [](const InputDeviceInfo& d) { return d.id == virtualMicId; });
            if (!listed)
                throw std::runtime_error("the virtual microphone is not running (scripts/virtual-mic start)");
            settings.micDeviceId = virtualMicId;
        }

        run = std::make_unique<PrompterRun>(text, displayWords(text), settings, *m_mic, speechServices());
        // Connected before start(), so that reports made while starting are not missed.
        _connect(*run);
        run->start();
        QTimer poll;
        poll.start(100ms);
        // Each co_await returns to the event loop, where the feeder, the player and the run's
        // signals do their work. The loop therefore sees a failure within about 100 ms.
        while (!m_failed && _secondsPlayed() < m_mic->seconds())
            co_await poll;
        QTimer tail;
        tail.setSingleShot(true);
        tail.start(std::chrono::milliseconds(qint64(tailSeconds * 1000)));
        // A failed run has no late results worth waiting for, so the tail is skipped.
        if (!m_failed)
            co_await tail;
    } catch (...) {
        std::fprintf(stderr, "quillory-follow: %s\n",
                     qPrintable(unhandled::describe(std::current_exception())));
        m_failed = true;
    }
    // Printed only on success, and before the reset, while the engine still exists. A reader can
    // take a missing "done" line as a failed run.
    if (run && !m_failed)
        _print({{"done", true},
                {"position", run->engine().position()},
                {"words", run->engine().words().size()}});
    // Stops the tracker, every speech server and the capture.
    run.reset();
    m_mic.reset();
    co_return m_failed ? 1 : 0;
}
