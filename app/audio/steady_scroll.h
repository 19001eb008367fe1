#pragma once

#include "audio/voice_tracker.h"
#include "common/cycle_clock.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Reads the script at a steady rate in words per minute, for a reader who wants the text to
// move at a set speed rather than follow a voice. Its reading position is fractional and moves
// on with the clock, so the view can glide continuously; each time it passes a whole word it
// feeds the words passed to the engine and reports the position, as the simulated reader does.
// Stopped, it keeps its place; moved by hand (the engine's position is not where its last feed
// left it), it reads on from there, at once when told by engineMoved(), else from its next
// word's time. It stops itself at the end of the script.
class SteadyScroll : public QObject, public VoiceTracker {
    Q_OBJECT
public:
    SteadyScroll(Engine& engine, QStringList words, PositionCallback onPosition,
                 std::unique_ptr<CycleClock> clock, int wordsPerMinute);

    void start() override;
    QCoro::Task<> stop() override;
    bool playing() const override { return m_playing; }
    QString modeLabel() const override { return QStringLiteral("steady scroll"); }
    void resetAudioBuffers() override {}

    int wordsPerMinute() const { return m_wordsPerMinute; }
    // Changes the rate from now on; the position so far stays.
    void setWordsPerMinute(int wordsPerMinute);
    // The engine was moved by hand: the reading goes on from its position now.
    void engineMoved();
    // The reading position in words, fractional: the engine's position when it was moved by
    // hand, otherwise where the rate has brought the reading by now.
    double position() const;

private:
    bool _movedByHand() const;
    // Takes the position as it is now as the new starting point of the rate.
    void _rebase();
    void _arm();
    void _tick();

    Engine& m_engine;
    const QStringList m_words;
    PositionCallback m_onPosition;
    std::unique_ptr<CycleClock> m_clock;
    int m_wordsPerMinute;
    bool m_playing = false;
    // The position at m_baseMs, from which the rate counts.
    double m_base = 0;
    qint64 m_baseMs = 0;
    // The engine's position after the last feed; none before the first.
    std::optional<qint64> m_positionAfterFeed;
    // The next word to feed.
    qsizetype m_nextWord = 0;
};
