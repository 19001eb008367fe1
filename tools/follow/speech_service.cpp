#include "speech_service.h"

#include "common/async.h"

#include <stdexcept>

QCoro::Task<std::shared_ptr<WhisperTranscriber>> startSpeechServer(QString modelName) {
    const std::optional<WhisperSetup> setup = co_await WhisperSetup::detect(modelName);
    if (!setup)
        throw std::runtime_error(
            "no speech server found (set QL_WHISPER_DIR or build the speech_server target)");
    WhisperServer::StartOptions options;
    options.port = freeLoopbackPort();
    std::unique_ptr<WhisperServer> server = co_await WhisperServer::start(*setup, options);
    co_return std::make_shared<WhisperTranscriber>(std::move(server));
}

void stopReplacedServer(std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber>) {
    startDetached(previous->stop());
}
