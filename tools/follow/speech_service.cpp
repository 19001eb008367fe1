/*
 * Starts speech servers on a loopback port chosen at each start and hands them out as shared
 * transcribers. startSpeechServer and the startServer hook installed by speechServices both go
 * through startOnFreePort; they differ in where the setup and the log come from.
 */
#include "speech_service.h"

#include "common/async.h"

#include <stdexcept>

namespace {

QCoro::Task<std::shared_ptr<WhisperTranscriber>> startOnFreePort(WhisperSetup setup,
                                                                 PrompterRun::Services::Log log) {
    WhisperServer::StartOptions options;
    options.port = freeLoopbackPort();
    options.onLog = std::move(log);
    QCoro::Task<std::unique_ptr<WhisperServer>> starting = WhisperServer::start(std::move(setup), options);
    // Sole owner until the next line moves it into the transcriber.
    std::unique_ptr<WhisperServer> server = co_await std::move(starting);
    co_return std::make_shared<WhisperTranscriber>(std::move(server));
}

} // namespace

QCoro::Task<std::shared_ptr<WhisperTranscriber>> startSpeechServer(QString modelName) {
    const std::optional<WhisperSetup> setup = co_await WhisperSetup::detect(modelName);
    if (!setup)
        throw std::runtime_error(
            "no speech server found (set QL_WHISPER_DIR or build the speech_server target)");
    QCoro::Task<std::shared_ptr<WhisperTranscriber>> starting = startOnFreePort(*setup, nullptr);
    std::shared_ptr<WhisperTranscriber> server = co_await std::move(starting);
    co_return server;
}

PrompterRun::Services speechServices() {
    PrompterRun::Services services = PrompterRun::Services::system();
    // Replaces this one service; the others stay as system() made them.
    services.startServer = [](WhisperSetup setup,
                              PrompterRun::Services::Log log) -> QCoro::Task<std::shared_ptr<Transcriber>> {
        QCoro::Task<std::shared_ptr<WhisperTranscriber>> starting =
            startOnFreePort(std::move(setup), std::move(log));
        // The shared pointer is converted to the base type here, since a task of the derived
        // pointer is not a task of the base one.
        std::shared_ptr<Transcriber> server = co_await std::move(starting);
        co_return server;
    };
    return services;
}

void stopReplacedServer(std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber>) {
    // Dereferenced without a check, so previous must not be null.
    startDetached(previous->stop());
}
