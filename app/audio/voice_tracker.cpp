/*
 * Each clock tick arms the next one and feeds one or two words to the engine, until the words run
 * out or stop() cancels the clock. A move from elsewhere shows as an engine position other than
 * the one the last feed left.
 */
#include "voice_tracker.h"

#include "engine/align.h"

namespace {
constexpr int stepMs = 120;
} // namespace

SimulatedSpeaker::SimulatedSpeaker(Engine& engine, QStringList words, PositionCallback onPosition,
                                   std::unique_ptr<CycleClock> clock)
    : m_engine(engine), m_words(std::move(words)), m_onPosition(std::move(onPosition)),
      m_random(QRandomGenerator::securelySeeded()), m_clock(std::move(clock)) {}

void SimulatedSpeaker::start() {
    if (m_playing)
        return;
    m_playing = true;
    _arm();
}

QCoro::Task<> SimulatedSpeaker::stop() {
    m_clock->cancel();
    m_playing = false;
    co_return;
}

void SimulatedSpeaker::_arm() {
    m_clock->arm(stepMs, [this] { _tick(); });
}

void SimulatedSpeaker::_tick() {
    // An empty optional differs from any position, so the first tick also starts from the
    // engine's.
    if (m_positionAfterFeed != m_engine.position())
        m_nextIndex = qBound<qsizetype>(0, m_engine.position(), m_words.size());
    if (m_nextIndex >= m_words.size()) {
        m_playing = false;
        return;
    }
    // Armed before the feed, so the steps keep their pace however long the engine takes.
    _arm();
    QStringList batch{m_words[m_nextIndex++]};
    if (m_random.bounded(2) == 1 && m_nextIndex < m_words.size())
        batch << m_words[m_nextIndex++];
    const FeedResult fed = m_engine.feed(batch);
    // Stored before the callback runs, so a move made inside it is noticed at the next tick.
    m_positionAfterFeed = fed.position;
    m_onPosition(fed.position, fed.command);
}
