#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Emits frame() once per display frame, 60 times a second: a precise single-shot timer
// re-armed toward the next 16.7 ms deadline, so intervals of 16 and 17 ms average out
// instead of drifting.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    explicit FrameTicker(QObject* parent = nullptr);

    static constexpr double frameMs = 1000.0 / 60;

    void start();
    void stop();

Q_SIGNALS:
    void frame();

private:
    void arm();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_frame = 0;
};
