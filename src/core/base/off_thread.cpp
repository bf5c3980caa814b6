#include "core/base/off_thread.h"

#include "core/base/next_signal.h"

#include <QThread>

#include <memory>
#include <utility>

QCoro::Task<bool> runOffThread(std::function<void()> work, std::chrono::milliseconds limit) {
    using off_thread_detail::WorkEnd;
    // Deleted at once where it lives; from the worker (the last holder when the wait gave up)
    // through that thread's loop. Nothing is left for a loop that may not run again.
    const std::shared_ptr<WorkEnd> end(new WorkEnd, [](WorkEnd *gone) {
        if (QThread::currentThread() == gone->thread())
            delete gone;
        else
            gone->deleteLater();
    });
    // Listened for before the thread starts: work that ends before the wait begins is seen.
    auto waiting = nextSignal(end.get(), &WorkEnd::ended, limit);
    QThread *thread = QThread::create([work = std::move(work), end]() mutable {
        work();
        Q_EMIT end->ended();
    });
    thread->start();
    const auto ended = co_await std::move(waiting);
    if (ended) {
        // Its end may still be under way when the signal arrives.
        thread->wait();
        delete thread;
        co_return true;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Ended just after the wait gave up: its signal may have gone before the connection.
    if (thread->isFinished())
        thread->deleteLater();
    co_return false;
}
