#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace worker_detail {

template <typename Result> struct Outcome {
    std::optional<Result> value;
    std::exception_ptr error;
};

template <typename Result> QCoro::Task<Result> resumeOnLoop(QFuture<Outcome<Result>> running) {
    Outcome<Result> outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace worker_detail

// Runs work on a pool thread and resumes the awaiting coroutine on its own loop; an exception of
// the work is thrown again there. A plain function on purpose: g++ 12 destroys a closure passed
// by value into a coroutine twice.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    return worker_detail::resumeOnLoop<Result>(
        QtConcurrent::run([work = std::move(work)]() -> worker_detail::Outcome<Result> {
            try {
                return {work(), nullptr};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        }));
}
