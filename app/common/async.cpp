#include "async.h"

#include <QCoroSignal>
#include <QTimer>

QCoro::Task<> waitFor(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    auto timedOut = qCoro(&timer, &QTimer::timeout);
    co_await std::move(timedOut);
}
