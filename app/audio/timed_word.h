#pragma once

#include <QString>

// One recognized word; times in seconds from the start of the transcribed audio.
struct TimedWord {
    QString word;
    double start = 0;
    double end = 0;
};
