#include "core/base/off_thread.h"

#include "core/base/next_signal.h"

#include <QThread>

#include <memory>
#include <utility>

QCoro::Task<bool> runOffThread(std::function<void()> work, std::chrono::milliseconds limit) {
    using off_thread_detail::WorkEnd;
    // Deleted by the waiting thread's loop, whichever side lets go of it last.
    const std::shared_ptr<WorkEnd> end(new WorkEnd, [](WorkEnd *gone) { gone->deleteLater(); });
    // Listened for before the thread starts: work that ends before the wait begins is seen.
    auto waiting = nextSignal(end.get(), &WorkEnd::ended, limit);
    QThread *thread = QThread::create([work = std::move(work), end]() mutable {
        work();
        Q_EMIT end->ended();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const auto ended = co_await std::move(waiting);
    co_return ended.has_value();
}
