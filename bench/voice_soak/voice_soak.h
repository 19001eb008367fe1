#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A soak of the live voice: a long script read aloud (the tests' recordings looped, or espeak-ng)
// into the virtual microphone,
// followed by a prompting run over the real speech stand-in, with silences, a kill -9 of the
// speech server and a removal and return of the virtual microphone (its source and the sink
// whose monitor it remaps both go). Shared by the benchmark (an hour) and its short test.
namespace voiceSoak {

struct Step {
    enum class Kind { speak, silence, killServer, removeMic, returnMic };
    Kind kind = Kind::speak;
    // Seconds of reading or of silence; unused for the events.
    int seconds = 0;
};

struct Plan {
    QList<Step> steps;
    // About 50 minutes: silences of 30 s, 2 min and 5 min, one kill, one microphone loss of 20 s.
    static Plan hour();
    // A few minutes: one kill, one microphone loss, one silence of 30 s.
    static Plan brief();
    int totalSeconds() const;
};

struct Options {
    Plan plan;
    // The folder of the speech stand-in (whisper-server and its model files).
    QString speechDir;
    // scripts/virtual-mic of the source tree.
    QString virtualMicScript;
    // Where the spoken sentences, the diagnostic log and the trace go.
    QString workDir;
    // Words the script holds at least.
    int scriptWords = 9000;
    // The reading: the speech recordings of tests/data/speech looped through a script that
    // repeats their texts (true), or espeak-ng reading plain sentences of the article fixtures.
    bool recordings = true;
    // The 53-second sonnet among the recordings; the short soak leaves it out, so that each of
    // its steps ends within a few seconds of its time.
    bool longRecording = true;
    // espeak-ng's rate, and the breath between sentences.
    int wordsPerMinute = 120;
    int breathMs = 600;
    // Progress lines on stderr every this many seconds (0: none).
    int progressSeconds = 60;
};

// One loss of the voice and its recovery, as the run logged them and the engine moved.
struct Recovery {
    QString cause;
    // From the event (kill, removal) to the run's "lost" line.
    std::optional<double> detectSeconds;
    // From the event, or from the microphone's return, to the run's "recovered" line.
    std::optional<double> recoverSeconds;
    // From the "recovered" line to the first move of the engine after it.
    std::optional<double> followSeconds;
    int attempts = 0;
};

struct Figures {
    double wallSeconds = 0;
    int wordsSpoken = 0;
    qint64 finalPosition = 0;
    qint64 scriptWords = 0;
    // Tokens the engine moved while nobody spoke (silences, past a grace for the backlog).
    qint64 movedInSilence = 0;
    // Tokens the engine moved while the voice was lost (the run held the text).
    qint64 movedWhileLost = 0;
    // The engine ahead of everything the reader had said, in tokens (at most).
    qint64 maxLead = 0;
    // A line of the script at the prompter's usual width, in tokens.
    int lineTokens = 10;
    QList<Recovery> recoveries;
    // Resident memory of the soak's process after the first minute and at the end, in MiB.
    double memoryStartMiB = 0;
    double memoryEndMiB = 0;
    // Share of one core: the prompter process, and the speech servers it started.
    double cpuProcessPercent = 0;
    double cpuServerPercent = 0;
    // The machine's whole CPU load while it ran (all processes, both cores).
    double cpuSystemPercent = 0;
    qint64 logBytes = 0;
    QString logPath;
    // Status lines seen, in order, each once in a row.
    QStringList statuses;
    QStringList failures;

    bool passed() const { return failures.isEmpty(); }
    QString report() const;
};

QCoro::Task<Figures> run(Options options);

} // namespace voiceSoak
