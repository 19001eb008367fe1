#include "voice_tracker.h"

#include "engine/align.h"

#include <chrono>

SimulatedSpeaker::SimulatedSpeaker(Engine& engine, QStringList words, PositionCallback onPosition)
    : m_engine(engine), m_words(std::move(words)), m_onPosition(std::move(onPosition)),
      m_random(QRandomGenerator::securelySeeded()) {
    m_timer.setInterval(std::chrono::milliseconds(120));
    connect(&m_timer, &QTimer::timeout, this, &SimulatedSpeaker::tick);
}

void SimulatedSpeaker::start() {
    if (!m_timer.isActive())
        m_timer.start();
}

QCoro::Task<> SimulatedSpeaker::stop() {
    m_timer.stop();
    co_return;
}

void SimulatedSpeaker::tick() {
    if (m_nextIndex >= m_words.size()) {
        m_timer.stop();
        return;
    }
    QStringList batch{m_words[m_nextIndex++]};
    if (m_random.bounded(2) == 1 && m_nextIndex < m_words.size())
        batch << m_words[m_nextIndex++];
    m_onPosition(m_engine.feed(batch));
}
