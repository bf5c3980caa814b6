#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Waits for the next emission of a signal:
//
//     auto changed = nextSignal(list, &FetchRemoteList::changed);
//     const auto value = co_await std::move(changed);
//
// The value is the signal's argument (a tuple for none or several), or nothing when the wait
// timed out or the emitter was destroyed first. The waiter is resumed from the event loop of the
// thread that asked, never from inside the emission. Not for a signal Qt declares private (its
// last argument, a tag, is passed as no object at all, and the wait would bind it).
//
// Every call delivered late is harmless: a signal emitted twice before the loop runs, or one that
// arrives after the timeout, finds the wait ended and does nothing. A queued call that reached a
// wait after its coroutine had ended resumed freed memory and crashed the program.
namespace next_signal_detail {

template <typename Signal> struct SignalValue;
template <typename R, typename C, typename... A> struct SignalValue<R (C::*)(A...)> {
    using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <typename R, typename C, typename A> struct SignalValue<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

template <typename Value> struct Wait {
    std::optional<Value> value;
    std::coroutine_handle<> waiting;
    bool ended = false;
    // Receives every call in the asking thread; calls still queued for it when the wait is gone
    // find an expired wait.
    QObject *context = new QObject;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;

    ~Wait() {
        QObject::disconnect(signal);
        QObject::disconnect(destroyed);
        // Not deleted here: this may run inside one of the context's own calls.
        context->deleteLater();
    }

    void end() {
        if (ended)
            return;
        ended = true;
        QObject::disconnect(signal);
        QObject::disconnect(destroyed);
        if (auto handle = std::exchange(waiting, {}))
            handle.resume();
    }
};

template <typename Value> struct Awaiter {
    std::shared_ptr<Wait<Value>> wait;
    bool await_ready() const noexcept { return wait->ended; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiting = handle; }
    void await_resume() const noexcept {}
};

} // namespace next_signal_detail

template <typename T, typename Signal>
auto nextSignal(T *emitter, Signal signal,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
    -> QCoro::Task<std::optional<typename next_signal_detail::SignalValue<Signal>::type>> {
    using Value = typename next_signal_detail::SignalValue<Signal>::type;
    using Wait = next_signal_detail::Wait<Value>;
    if (!emitter)
        co_return std::nullopt;
    auto wait = std::make_shared<Wait>();
    const std::weak_ptr<Wait> weak = wait;
    wait->signal = QObject::connect(
        emitter, signal, wait->context,
        [weak](auto &&...args) {
            const std::shared_ptr<Wait> alive = weak.lock();
            if (!alive || alive->ended)
                return;
            alive->value.emplace(std::forward<decltype(args)>(args)...);
            alive->end();
        },
        Qt::QueuedConnection);
    wait->destroyed = QObject::connect(
        emitter, &QObject::destroyed, wait->context,
        [weak] {
            if (const std::shared_ptr<Wait> alive = weak.lock())
                alive->end();
        },
        Qt::QueuedConnection);
    if (timeout.count() >= 0) {
        auto *timer = new QTimer(wait->context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, wait->context, [weak] {
            if (const std::shared_ptr<Wait> alive = weak.lock())
                alive->end();
        });
        timer->start(timeout);
    }
    next_signal_detail::Awaiter<Value> awaiter{wait};
    co_await awaiter;
    co_return std::move(wait->value);
}
