#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace nimbara::test {

namespace detail {
template <typename T> struct AwaitedOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<AwaitedOutcome<T>> catchOutcome(QCoro::Task<T> task) {
    AwaitedOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value = true;
        } else {
            outcome.value = co_await task;
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}
} // namespace detail

// Waits for a task, spinning the event loop, and passes its failure on (QCoro::waitFor never
// returns when the task throws).
template <typename T> T awaitTask(QCoro::Task<T> task) {
    detail::AwaitedOutcome<T> outcome = QCoro::waitFor(detail::catchOutcome(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace nimbara::test
