/*
 * Adapts a WhisperServer to the Transcriber interface by forwarding calls; the adapter is the
 * server's sole owner.
 */
#pragma once

#include "audio/transcriber.h"
#include "audio/whisper_server.h"

#include <memory>

// A running speech server as the tracker's transcriber.
class WhisperTranscriber : public Transcriber {
public:
    explicit WhisperTranscriber(std::unique_ptr<WhisperServer> server);

    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString scriptContext) override;
    QCoro::Task<> stop() override;
    std::optional<int> threads() const override { return m_server->threads(); }

    // The reference is valid only while this object lives.
    WhisperServer& server() const { return *m_server; }

private:
    std::unique_ptr<WhisperServer> m_server;
};
