#include "audio/replay_clock.h"

namespace {
constexpr qint64 chunkMs = 100;
constexpr qsizetype bytesPerMs = 32;
} // namespace

ReplayClock::ReplayClock(QByteArray pcm) : m_pcm(std::move(pcm)), m_stream(std::make_shared<PcmStream>()) {}

double ReplayClock::audioSeconds() const {
    return double(m_delivered) / (bytesPerMs * 1000);
}

void ReplayClock::arm(int ms, std::function<void()> run) {
    m_dueMs = m_nowMs + ms;
    m_run = std::move(run);
}

void ReplayClock::cancel() {
    m_dueMs.reset();
    m_run = nullptr;
}

void ReplayClock::advance(qint64 ms) {
    const qint64 target = m_nowMs + ms;
    while (m_nowMs < target) {
        m_nowMs = std::min(target, (m_nowMs / chunkMs + 1) * chunkMs);
        if (m_nowMs % chunkMs != 0)
            continue;
        const qsizetype end = std::min(m_pcm.size(), m_nowMs * bytesPerMs);
        if (m_delivered < end) {
            const QByteArray chunk = m_pcm.mid(m_delivered, end - m_delivered);
            m_delivered = end;
            m_stream->add(chunk);
        }
        if (m_delivered == m_pcm.size())
            m_stream->close();
    }
}

void ReplayClock::run(qint64 untilMs, const std::function<bool()>& waitWhileBusy) {
    while (m_dueMs && *m_dueMs <= untilMs) {
        advance(*m_dueMs - m_nowMs);
        m_dueMs.reset();
        const std::function<void()> fire = std::exchange(m_run, nullptr);
        fire();
        while (!m_dueMs && waitWhileBusy && waitWhileBusy()) {
        }
    }
}
