#include "async.h"

#include <QTimer>

#include <coroutine>

namespace {

// Starts the timer and resumes the waiting coroutine when it fires.
struct TimeoutAwaiter {
    QTimer* timer;
    std::chrono::milliseconds delay;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        QObject::connect(timer, &QTimer::timeout, [waiting] { waiting.resume(); });
        timer->start(delay);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> waitFor(std::chrono::milliseconds delay) {
    // In the coroutine's frame, so a wait that is abandoned never resumes.
    QTimer timer;
    timer.setSingleShot(true);
    co_await TimeoutAwaiter{&timer, delay};
}
