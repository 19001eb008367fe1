#pragma once

#include "common/cycle_clock.h"
#include "common/pending.h"
#include "engine/script_analysis.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

// The time of one prompting run: how long the reader has read (pauses excluded), how fast,
// how long the rest of the script will take at that pace, and how far through it the reader
// is. The run tells it the engine's position and whether the reading moves; it reads time
// from its clock.
//
// The reader's rate is measured over the last 20 seconds of reading: the words the position
// advanced while the reading moved, divided by the reading time they took, from the first
// position report in the window to the last. Measured between reports, a voice that reports in
// bursts gives the same rate before and after each burst, and between reports the rate holds.
// Time while paused or stopped is left out, as are manual moves (jumped()), so neither a
// pause nor a jump bends the rate. A window shorter than 5 seconds gives no rate yet: a rate
// over the first report or two would jump from one report to the next.
class ReadingTime {
public:
    // What the prompter shows of the time and what another view can read.
    struct Figures {
        // The status the prompter shows (listening, paused, simulated reader…).
        QString state;
        // Words per minute; none until there is a rate.
        std::optional<int> wordsPerMinute;
        qint64 elapsedMs = 0;
        // At the rate above; none until there is a rate.
        std::optional<qint64> remainingMs;
        // Position ÷ words, 0 … 1.
        double progress = 0;
    };

    static constexpr qint64 rateWindowMs = 20000;
    static constexpr qint64 minRateSpanMs = 5000;

    // wordCount positions, each one word of the script.
    ReadingTime(const CycleClock& clock, qsizetype wordCount);
    // The script's words before each position and in all, which may still be on their way: the
    // figures wait for them once the reader has moved from the start or a rate is known.
    ReadingTime(const CycleClock& clock, Pending<ScriptWordCounts> words);

    // The engine's position now, and whether the reading moves (not paused, not stopped, not
    // starting). Called whenever either may have changed; as often as every frame.
    void observe(qint64 position, bool moving);
    // The position was moved by hand: the move is not reading.
    void jumped(qint64 position);

    qint64 elapsedMs() const;
    // The measured rate in words per minute; none until the window spans minRateSpanMs.
    std::optional<double> measuredWordsPerMinute() const;
    // The figures at the given rate, or at the measured one when none is given (a reader whose
    // pace is known: the simulated reader, the steady scroll).
    Figures figures(QString state, std::optional<double> knownWordsPerMinute) const;

    // The texts of the time line: "m:ss" (or "h:mm:ss"), and "—" for a time not known.
    static QString clockText(std::optional<qint64> ms);
    // "elapsed 1:05 · remaining 3:20 · 142 wpm", with "—" for what is not known yet.
    static QString line(const Figures& figures);

private:
    struct Sample {
        qint64 readingMs = 0;
        double wordsRead = 0;
    };

    void _advanceTime();

    const CycleClock& m_clock;
    const Pending<ScriptWordCounts> m_words;
    qint64 m_position = 0;
    bool m_moving = false;
    qint64 m_lastMs = 0;
    qint64 m_readingMs = 0;
    double m_wordsRead = 0;
    std::deque<Sample> m_samples;
};
