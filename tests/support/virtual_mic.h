#pragma once

#include <QProcess>
#include <QString>

// The virtual microphone of scripts/virtual-mic: a PulseAudio source fed by what is played into
// its speaker, so the real capture path runs without a sound card.
namespace testing {

// The microphone's device identifier as Qt lists it.
QString virtualMicId();

// Starts the microphone (once per run is enough); returns why it cannot start, or nothing.
QString startVirtualMic();

// How many recordings programs have open on any PulseAudio source.
int openRecordings();

// Writes espeak-ng's speech of the text as a WAV file; false when espeak-ng fails.
bool speak(const QString& text, const QString& wavPath);

// Plays a WAV file into the microphone; the player ends by itself, or with the object.
class MicPlayer {
public:
    explicit MicPlayer(const QString& wavPath);
    ~MicPlayer();
    bool finished(int timeoutMs);

private:
    QProcess m_process;
};

} // namespace testing
