#pragma once

#include "common/cycle_clock.h"
#include "engine/voice_commands.h"

#include <QCoroTask>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Engine;

// A position source for the prompter: once started it feeds heard words into the prompter's
// engine and reports each new engine position, with the voice command the words fired, if any.
class VoiceTracker {
public:
    using PositionCallback = std::function<void(qint64 position, std::optional<VoiceCommand> command)>;

    virtual ~VoiceTracker() = default;

    // Begins delivering positions; does nothing on a running tracker.
    virtual void start() = 0;
    // Stops delivering; completes once stopped, at once on a stopped tracker.
    virtual QCoro::Task<> stop() = 0;
    virtual bool playing() const = 0;
    // The status the prompter shows while playing.
    virtual QString modeLabel() const = 0;
    // Drops audio received but not yet turned into words, so it is never aligned.
    virtual void resetAudioBuffers() = 0;
};

// Pretends to be a reader: every 120 ms it feeds the script's next word, or with even odds the
// next two, to the engine (12.5 words a second on average), and stops itself at the end of
// the script. A restarted speaker goes on with the first word not yet fed, unless the engine
// was moved meanwhile (manual navigation, a speaker taking over mid-script): it then reads on
// from the engine's position, as a reader would from where the text was moved to.
class SimulatedSpeaker : public QObject, public VoiceTracker {
    Q_OBJECT
public:
    // Its pace: 1.5 words every 120 ms on average.
    static constexpr double wordsPerMinute = 1.5 * 60000 / 120;

    SimulatedSpeaker(Engine& engine, QStringList words, PositionCallback onPosition,
                     std::unique_ptr<CycleClock> clock = std::make_unique<SystemCycleClock>());

    void start() override;
    QCoro::Task<> stop() override;
    bool playing() const override { return m_playing; }
    QString modeLabel() const override { return QStringLiteral("tracking (simulated voice)"); }
    void resetAudioBuffers() override {}

private:
    void _arm();
    void _tick();

    Engine& m_engine;
    const QStringList m_words;
    PositionCallback m_onPosition;
    QRandomGenerator m_random;
    std::unique_ptr<CycleClock> m_clock;
    bool m_playing = false;
    qsizetype m_nextIndex = 0;
    // The engine's position after this speaker's last feed; none before the first.
    std::optional<qint64> m_positionAfterFeed;
};
