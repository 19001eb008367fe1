#include "audio/wake_enrollment.h"

#include "audio/mic_source.h"
#include "audio/wav.h"
#include "common/async.h"
#include "engine/tokens.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace {

const char* const missingInstallation =
    "Voice backend not found — enrollment needs the whisper-server that ships with the app.";
const char* const recordingTakenOver =
    "Recording interrupted — another recording took over the microphone. Try again.";
constexpr int serverThreads = 4;

} // namespace

WakeEnrollment::WakeEnrollment(MicSource& mic, ListSetups listSetups, StartServer startServer)
    : m_mic(mic), m_listSetups(std::move(listSetups)), m_startServer(std::move(startServer)) {}

WakeEnrollment::~WakeEnrollment() = default;

QCoro::Task<WakeVariants> WakeEnrollment::capture(std::optional<QString> micDeviceId,
                                                  StatusCallback onStatus) {
    auto listing = m_listSetups();
    const QList<WhisperSetup> setups = co_await std::move(listing);
    if (setups.isEmpty())
        throw std::runtime_error(missingInstallation);

    onStatus(QStringLiteral("Listening… say \"teleprompter\" now"));
    auto recording = _record(std::move(micDeviceId));
    const QByteArray pcm = co_await std::move(recording);
    WakeVariants heard;
    const QByteArray wav = buildWav(pcm);
    for (const WhisperSetup& setup : setups) {
        if (m_abandoned)
            break;
        const QString label = modelLabel(setup.modelPath);
        onStatus(QStringLiteral("Transcribing with ") + label + QStringLiteral("…"));
        auto transcribing = _transcribe(setup, wav);
        QStringList words = co_await std::move(transcribing);
        // A model that heard the wake word as one word needs no variant.
        if (words.size() >= 2)
            heard.emplace_back(label, std::move(words));
    }
    co_return heard;
}

QCoro::Task<QByteArray> WakeEnrollment::_record(std::optional<QString> micDeviceId) {
    auto capturing = m_mic.capturePcm(std::move(micDeviceId));
    std::shared_ptr<PcmStream> stream = co_await std::move(capturing);
    auto pcm = std::make_shared<QByteArray>();
    auto failure = std::make_shared<std::exception_ptr>();
    // The recording ends before its time only when another capture (a microphone test) takes
    // the microphone over; what it holds then is a fragment, not the wake word.
    stream->listen({[pcm](const QByteArray& chunk) { pcm->append(chunk); },
                    [failure](std::exception_ptr error) {
                        if (!*failure)
                            *failure = error;
                    },
                    [failure] {
                        if (!*failure)
                            *failure = std::make_exception_ptr(std::runtime_error(recordingTakenOver));
                    }});
    m_recording = stream;
    if (!m_abandoned)
        co_await waitFor(recordingLength);
    // Cancelling ends this recording only; nothing else that shares the microphone is touched.
    stream->cancel();
    m_recording.reset();
    if (*failure && !m_abandoned)
        std::rethrow_exception(*failure);
    co_return *pcm;
}

QCoro::Task<QStringList> WakeEnrollment::_transcribe(const WhisperSetup& setup, const QByteArray& wav) {
    auto starting = m_startServer(setup);
    const std::unique_ptr<WhisperServer> server = co_await std::move(starting);
    QStringList words;
    std::exception_ptr failure;
    if (!m_abandoned) {
        m_server = server.get();
        try {
            auto transcribing = server->transcribeWords(wav);
            const QList<TimedWord> heard = co_await std::move(transcribing);
            for (const TimedWord& word : heard) {
                QString normalized = normalize(word.word);
                if (!normalized.isEmpty())
                    words.append(std::move(normalized));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        m_server = nullptr;
    }
    auto stopping = server->stop();
    co_await std::move(stopping);
    // An abandoned enrollment stopped this server itself; its failed request is no error.
    if (failure && !m_abandoned)
        std::rethrow_exception(failure);
    // The server is destroyed on return, which waits for its process to end, so the next one
    // finds the port free.
    co_return words;
}

void WakeEnrollment::abandon() {
    m_abandoned = true;
    if (const auto recording = std::exchange(m_recording, nullptr))
        recording->cancel();
    if (m_server)
        startDetached(m_server->stop());
}

QCoro::Task<QList<WhisperSetup>> WakeEnrollment::defaultSetups() {
    QList<WhisperSetup> setups;
    for (const QString& model : {QStringLiteral("base.en"), QStringLiteral("tiny.en")}) {
        auto detecting = WhisperSetup::detect(model);
        const std::optional<WhisperSetup> found = co_await std::move(detecting);
        // Detection falls back to the base model's file; that model is tried once only.
        if (found && std::none_of(setups.begin(), setups.end(), [&](const WhisperSetup& kept) {
                return kept.modelPath == found->modelPath;
            }))
            setups.append(*found);
    }
    co_return setups;
}

QCoro::Task<std::unique_ptr<WhisperServer>> WakeEnrollment::startEnrollmentServer(WhisperSetup setup) {
    WhisperServer::StartOptions options;
    options.port = serverPort;
    // A port taken by another program is a start error to show, never a reason to move.
    options.exactPort = true;
    options.threads = serverThreads;
    auto starting = WhisperServer::start(std::move(setup), options);
    std::unique_ptr<WhisperServer> server = co_await std::move(starting);
    co_return server;
}

QString WakeEnrollment::modelLabel(const QString& modelPath) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    static const QRegularExpression modelFile(QStringLiteral("ggml-(.+)\\.bin$"));
    const QString fileName = modelPath.split(separators).last();
    const QRegularExpressionMatch match = modelFile.match(fileName);
    return match.hasMatch() ? match.captured(1) : fileName;
}
