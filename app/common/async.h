#pragma once

#include "unhandled.h"

#include <QCoroTask>

#include <chrono>

class QTimer;

// Completes after the delay, resumed on the event loop. (QCoro's sleepFor and its awaiting of a
// QTimer use a class that QCoro's Windows DLL does not export, so they do not link there.)
QCoro::Task<> waitFor(std::chrono::milliseconds delay);

// Completes when the timer, started by the caller, next fires. A wait abandoned with its
// coroutine never resumes.
QCoro::Task<> timerFired(QTimer& timer);

// Starts a task without waiting for it. An exception that escapes the task goes to the
// unhandled-error handler with the origin "async"; it never disappears silently.
template <typename T> void startDetached(QCoro::Task<T>&& task);

namespace async_detail {
template <typename T> QCoro::Task<> guard(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        unhandled::report(std::current_exception(), QStringLiteral("async"));
    }
}
} // namespace async_detail

template <typename T> void startDetached(QCoro::Task<T>&& task) {
    async_detail::guard(std::move(task));
}
