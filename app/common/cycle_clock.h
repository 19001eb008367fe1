#pragma once

#include <QTimer>

#include <functional>

// The speech tracker's sense of time: a millisecond clock and its one pending one-shot timer.
class CycleClock {
public:
    virtual ~CycleClock() = default;

    // Milliseconds on a clock that never goes backwards.
    virtual qint64 nowMs() const = 0;
    // Runs `run` once after `ms` milliseconds on the UI loop, replacing a pending run.
    virtual void arm(int ms, std::function<void()> run) = 0;
    virtual void cancel() = 0;
};

// The steady clock and a Qt single-shot timer.
class SystemCycleClock : public CycleClock {
public:
    SystemCycleClock();

    qint64 nowMs() const override;
    void arm(int ms, std::function<void()> run) override;
    void cancel() override;

private:
    QTimer m_timer;
    std::function<void()> m_run;
};
