/*
 * Keeps a stopwatch that runs only while the reading moves and stamps the words read with its
 * time, so pauses leave no gap between samples. observe and jumped first book the time since the
 * last call and only then change the state. The rate comes from the oldest and newest samples
 * kept, and figures turns it into the time left.
 */
#include "prompter/reading_time.h"

#include <algorithm>
#include <cmath>

ReadingTime::ReadingTime(const CycleClock& clock, qsizetype wordCount)
    : ReadingTime(clock, Pending(ScriptWordCounts::onePerPosition(wordCount))) {}

ReadingTime::ReadingTime(const CycleClock& clock, Pending<ScriptWordCounts> words)
    : m_clock(clock), m_words(std::move(words)), m_lastMs(clock.nowMs()) {}

// Must run before m_moving changes, since the interval just ended belongs to the old state: moving
// at 1000 and stopped at 4000 adds 3000.
void ReadingTime::_advanceTime() {
    const qint64 now = m_clock.nowMs();
    if (m_moving)
        m_readingMs += now - m_lastMs;
    m_lastMs = now;
}

void ReadingTime::observe(qint64 position, bool moving) {
    _advanceTime();
    if (m_moving && position != m_position) {
        m_wordsRead += double(position - m_position);
        m_samples.push_back({m_readingMs, m_wordsRead});
        // One sample at or before the window's start stays, so the window spans it whole.
        while (m_samples.size() > 2 && m_samples[1].readingMs <= m_readingMs - rateWindowMs)
            m_samples.pop_front();
    } else if (moving && m_samples.empty()) {
        // Marks where reading starts, so the first advance already has a point to be measured
        // from.
        m_samples.push_back({m_readingMs, m_wordsRead});
    }
    m_position = position;
    m_moving = moving;
}

// m_wordsRead stays as it is: after a jump from 100 to 300, a report of 304 adds four words.
void ReadingTime::jumped(qint64 position) {
    _advanceTime();
    m_position = position;
}

qint64 ReadingTime::elapsedMs() const {
    return m_readingMs + (m_moving ? m_clock.nowMs() - m_lastMs : 0);
}

std::optional<double> ReadingTime::measuredWordsPerMinute() const {
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const qint64 span = last.readingMs - first.readingMs;
    if (span < minRateSpanMs)
        return std::nullopt;
    // 40 words in 16000 ms give 150; a net move backwards gives 0, not a negative rate.
    return std::max(0.0, (last.wordsRead - first.wordsRead) * 60000.0 / double(span));
}

ReadingTime::Figures ReadingTime::figures(QString state, std::optional<double> knownWordsPerMinute) const {
    Figures figures;
    figures.state = std::move(state);
    figures.elapsedMs = elapsedMs();
    const std::optional<double> rate = knownWordsPerMinute ? knownWordsPerMinute : measuredWordsPerMinute();
    // A rate that rounds to 0, such as 0.4, counts as none, which also keeps zero out of the
    // division below.
    const bool rated = rate && std::lround(*rate) > 0;
    // At the start without a rate there is nothing to count: no progress, no time left.
    if (m_position <= 0 && !rated)
        return figures;
    const ScriptWordCounts& words = m_words.get();
    const qsizetype positions = words.positions();
    // The clamp lets position equal positions, so before needs an entry for the end too.
    const qint64 position = std::clamp<qint64>(m_position, 0, positions);
    figures.progress = positions > 0 ? double(position) / double(positions) : 0;
    if (rated) {
        figures.wordsPerMinute = int(std::lround(*rate));
        const qsizetype wordsRead = words.before[size_t(position)];
        figures.remainingMs = qint64(std::llround(double(words.total - wordsRead) * 60000.0 / *rate));
    }
    return figures;
}

QString ReadingTime::clockText(std::optional<qint64> ms) {
    if (!ms)
        return QStringLiteral("—");
    // Rounding comes before the choice of form, so 3599500 ms reads 1:00:00, not 60:00.
    const qint64 seconds = (std::max<qint64>(0, *ms) + 500) / 1000;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
    return QString::number(seconds / 60) + u':' + two(seconds % 60);
}

QString ReadingTime::line(const Figures& figures) {
    const QString rate = figures.wordsPerMinute
                             ? QString::number(*figures.wordsPerMinute) + QStringLiteral(" wpm")
                             : QStringLiteral("— wpm");
    return QStringLiteral("elapsed ") + clockText(figures.elapsedMs) + QStringLiteral(" · remaining ") +
           clockText(figures.remainingMs) + QStringLiteral(" · ") + rate;
}
