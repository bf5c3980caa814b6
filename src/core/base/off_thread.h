#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

// Runs `work` on a thread of its own and waits for it up to `limit`: true when it ended in time.
// Work that hangs (a call into a dead mount) is left to its thread, which cleans up after itself
// once the work returns; whatever the work writes must outlive the wait (share it).
QCoro::Task<bool> runOffThread(std::function<void()> work, std::chrono::milliseconds limit);

namespace off_thread_detail {

// Said by the worker when its work is done; lives in the thread that waits.
class WorkEnd : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

} // namespace off_thread_detail
