#pragma once

#include "audio/whisper_transcriber.h"
#include "prompter/prompter_run.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// Finds the speech server as the app does and starts it for the model on a free loopback
// port, so a replacement (the downgrade to "tiny.en") never collides with the running one.
// Throws std::runtime_error when no installation is found or the server does not start.
QCoro::Task<std::shared_ptr<WhisperTranscriber>> startSpeechServer(QString modelName);

// The system's services for a prompting run, with every speech server started as
// startSpeechServer starts it: on a free loopback port.
PrompterRun::Services speechServices();

// A tracker's report that it moved to another server, for an owner with nothing else to do at
// that moment: stops the server the tracker left, without waiting.
void stopReplacedServer(std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber> replacement);
