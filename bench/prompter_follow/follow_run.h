#pragma once

#include <QCoroTask>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class AppState;
struct Reading;

// What the prompter showed at one frame.
struct FrameSample {
    // Seconds since playback started.
    double seconds = 0;
    double scrollOffset = 0;
    // The laid-out line under the guide band; none while the band lies between two lines.
    std::optional<qsizetype> bandLine;
};

// One reading followed by the real prompter.
struct FollowRun {
    QList<FrameSample> frames;
    // The laid-out line of each display word (display word i is script token i).
    QList<qsizetype> lineOfWord;
    qint64 finalPosition = 0;
    qint64 wordCount = 0;
    double fontSize = 0;
    QString mode;
    // Why the run could not follow the reading; empty when it did.
    QString problem;
};

// Opens the prompter on the state's current script in a window of the given size, waits for the
// live speech tracker, plays the reading once into the virtual microphone and samples every
// frame until a few seconds after the audio ends; then closes the prompter and waits until the
// speech server it started has exited.
QCoro::Task<FollowRun> followReading(AppState& state, const Reading& reading, QSize window);
