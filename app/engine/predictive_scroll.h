#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// Turns the engine's confirmed positions into a smoothly advancing display position: between
// confirmations it moves at the reader's estimated rate, never further ahead than the words
// said in the audio not yet transcribed, stops when the reader seems to have stopped and
// drifts back when it has run ahead. UI thread only.
class PredictiveScroller {
public:
    using Clock = std::function<std::chrono::microseconds()>;

    // The clock defaults to a monotonic one; tests inject their own to step time exactly.
    explicit PredictiveScroller(Clock clock = {});

    static constexpr double minLead = 5;
    static constexpr double maxLead = 16;
    static constexpr std::chrono::milliseconds holdAfter{2500};
    static constexpr double retreatRate = 2;

    // The predicted position in tokens; fractional.
    double display = 0;
    // The last position confirmed by the engine.
    qint64 confirmed = 0;
    // Smoothed speaking rate, tokens per second.
    double rate = 2.5;
    // Seconds of audio not yet transcribed, as reported with the last tick.
    double backlog = 0;
    std::optional<std::chrono::microseconds> lastChangeAt;
    std::optional<std::chrono::microseconds> lastTickAt;

    void reset();
    // The engine's current position, after every engine update and every manual jump.
    void confirm(qint64 position);
    // Advances the prediction by the time since the previous tick and returns display; hold
    // forbids forward motion for this tick.
    double tick(bool hold, double backlogSeconds);
    // The current lead limit in tokens.
    double _cap() const;

private:
    Clock m_clock;
};
