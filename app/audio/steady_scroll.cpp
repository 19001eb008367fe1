#include "steady_scroll.h"

#include "engine/align.h"

#include <algorithm>
#include <cmath>

namespace {
// Below what a millisecond moves the reading at any rate: a word reached up to this is reached.
constexpr double roundingSlack = 1e-6;
} // namespace

SteadyScroll::SteadyScroll(Engine& engine, QStringList words, PositionCallback onPosition,
                           std::unique_ptr<CycleClock> clock, int wordsPerMinute)
    : m_engine(engine), m_words(std::move(words)), m_onPosition(std::move(onPosition)),
      m_clock(std::move(clock)), m_wordsPerMinute(wordsPerMinute) {}

void SteadyScroll::start() {
    if (m_playing)
        return;
    _rebase();
    m_playing = true;
    _arm();
}

QCoro::Task<> SteadyScroll::stop() {
    _rebase();
    m_clock->cancel();
    m_playing = false;
    co_return;
}

void SteadyScroll::setWordsPerMinute(int wordsPerMinute) {
    _rebase();
    m_wordsPerMinute = wordsPerMinute;
    if (m_playing)
        _arm();
}

void SteadyScroll::engineMoved() {
    _rebase();
    if (m_playing)
        _arm();
}

bool SteadyScroll::_movedByHand() const {
    return m_positionAfterFeed != m_engine.position();
}

double SteadyScroll::position() const {
    if (_movedByHand())
        return double(m_engine.position());
    const double read = m_playing ? double(m_clock->nowMs() - m_baseMs) * m_wordsPerMinute / 60000.0 : 0;
    return std::min(m_base + read, double(m_words.size()));
}

void SteadyScroll::_rebase() {
    if (_movedByHand())
        m_nextWord = qBound<qsizetype>(0, m_engine.position(), m_words.size());
    m_base = position();
    m_baseMs = m_clock->nowMs();
    m_positionAfterFeed = m_engine.position();
}

// Wakes when the reading reaches the next whole word, timed from the rate's starting point so
// rounding to whole milliseconds never adds up.
void SteadyScroll::_arm() {
    const double nextWord = std::floor(position() + roundingSlack) + 1;
    const double dueMs = double(m_baseMs) + (nextWord - m_base) * 60000.0 / m_wordsPerMinute;
    const qint64 ms = qint64(std::ceil(dueMs - roundingSlack)) - m_clock->nowMs();
    m_clock->arm(int(std::max<qint64>(ms, 1)), [this] { _tick(); });
}

void SteadyScroll::_tick() {
    if (_movedByHand())
        _rebase();
    const qsizetype reached = std::min(qsizetype(std::floor(position() + roundingSlack)), m_words.size());
    QStringList batch;
    for (; m_nextWord < reached; ++m_nextWord)
        batch.append(m_words[m_nextWord]);
    // The engine may hold a word back until the next one confirms it; the reading keeps its
    // pace meanwhile.
    if (!batch.isEmpty()) {
        const FeedResult fed = m_engine.feed(batch);
        m_positionAfterFeed = fed.position;
        m_onPosition(fed.position, fed.command);
    }
    if (m_engine.position() >= m_words.size() || position() >= double(m_words.size())) {
        _rebase();
        m_playing = false;
        return;
    }
    _arm();
}
