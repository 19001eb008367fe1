#include "async.h"

#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

// Resumes the waiting coroutine when the timer fires.
struct TimeoutAwaiter {
    QTimer* timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        // Disconnected before the coroutine goes on, which may end the timer's life.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(timer, &QTimer::timeout, [connection, waiting] {
            QObject::disconnect(*connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> waitFor(std::chrono::milliseconds delay) {
    // In the coroutine's frame, so a wait that is abandoned never resumes. Started here, not in
    // the awaiter: g++ 12 may reuse a temporary awaiter's storage before await_suspend reads it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timerFired(timer);
}

QCoro::Task<> timerFired(QTimer& timer) {
    const TimeoutAwaiter timeout{&timer};
    co_await timeout;
}
