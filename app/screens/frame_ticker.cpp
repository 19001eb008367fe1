#include "frame_ticker.h"

#include <algorithm>
#include <cmath>

FrameTicker::FrameTicker(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_frame;
        arm();
        Q_EMIT frame();
    });
}

void FrameTicker::start() {
    m_clock.start();
    m_frame = 0;
    arm();
}

void FrameTicker::stop() {
    m_timer.stop();
}

void FrameTicker::arm() {
    const double elapsedMs = double(m_clock.nsecsElapsed()) / 1e6;
    // A frame that came late (a busy loop) is skipped rather than caught up with a burst.
    if (elapsedMs > double(m_frame + 1) * frameMs)
        m_frame = static_cast<qint64>(elapsedMs / frameMs);
    const double due = double(m_frame + 1) * frameMs - elapsedMs;
    m_timer.start(std::max(1, static_cast<int>(std::lround(due))));
}
