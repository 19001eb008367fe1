#include "virtual_mic.h"

namespace testing {

QString virtualMicId() {
    return QStringLiteral("quillory_mic");
}

QString startVirtualMic() {
    QProcess starter;
    starter.start(QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic"), {QStringLiteral("start")});
    if (starter.waitForFinished(30000) && starter.exitCode() == 0)
        return {};
    return QStringLiteral("PulseAudio cannot start, so there is no virtual microphone: ") +
           QString::fromUtf8(starter.readAllStandardError());
}

int openRecordings() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000))
        return -1;
    // Columns: index, source, client, driver, format. A module's own recording (the remap of the
    // speaker's monitor into the microphone) has no client.
    int recordings = 0;
    for (const QString& line :
         QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        recordings += line.split(u'\t').value(2) != QStringLiteral("-") ? 1 : 0;
    return recordings;
}

bool speak(const QString& text, const QString& wavPath) {
    QProcess espeak;
    // Slow American English: the stock recognizer hears more of it than of espeak's default.
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("100"),
                  QStringLiteral("-w"), wavPath, text});
    return espeak.waitForFinished(30000) && espeak.exitCode() == 0;
}

MicPlayer::MicPlayer(const QString& wavPath) {
    m_process.start(QStringLiteral("paplay"), {QStringLiteral("--device=quillory_speaker"), wavPath});
}

MicPlayer::~MicPlayer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool MicPlayer::finished(int timeoutMs) {
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

} // namespace testing
