/*
 * Hands each request to the owned server and waits for it, so an exception thrown there reaches
 * whoever awaits this coroutine.
 */
#include "audio/whisper_transcriber.h"

WhisperTranscriber::WhisperTranscriber(std::unique_ptr<WhisperServer> server) : m_server(std::move(server)) {}

QCoro::Task<QList<TimedWord>> WhisperTranscriber::transcribeWords(QByteArray wav, QString scriptContext) {
    QList<TimedWord> words = co_await m_server->transcribeWords(std::move(wav), std::move(scriptContext));
    co_return words;
}

QCoro::Task<> WhisperTranscriber::stop() {
    co_await m_server->stop();
}
