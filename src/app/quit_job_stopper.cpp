#include "app/quit_job_stopper.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/jobs/job_status_notifier.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "gui/shell/window_glue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>

QuitJobStopper::QuitJobStopper(QObject *parent)
    : QObject(parent) {}

QCoro::Task<bool> QuitJobStopper::stopAndWait(Scope scope, std::chrono::milliseconds limit) {
    // Lives until its work ends, which may be after the quit stopped waiting for it.
    auto *stopper = new QuitJobStopper(qApp);
    QPointer<QuitJobStopper> alive(stopper);
    auto ended = nextSignal(stopper, &QuitJobStopper::finished, limit);
    stopper->run(scope, limit);
    // Ended already (nothing to stop): the signal went before anyone listened.
    if (!alive || stopper->m_done)
        co_return true;
    const auto result = co_await std::move(ended);
    if (!result)
        appLogError(QStringLiteral("Transfers were still being stopped when the quit went on"));
    co_return result.has_value();
}

QCoro::Task<> QuitJobStopper::run(Scope scope, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    auto own = JobStatusNotifier::instance()->stopAllJobs(limit);
    if (scope == Scope::wholeProgram) {
        auto windows = WindowGlue::instance()->waitForClientWindowsToEnd(limit);
        co_await std::move(windows);
    }
    co_await std::move(own);
    if (scope == Scope::wholeProgram && EmbeddedRcloneManager::instance()->port() > 0) {
        // Jobs of windows that did not end in time, or that nobody follows: the server is
        // about to go, and only a stop lets rclone clean up after them.
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        auto others = JobStatusNotifier::stopOtherJobsOnServer(
            ConnectionController::instance()->internalConnection(), left);
        co_await std::move(others);
    }
    m_done = true;
    Q_EMIT finished();
    deleteLater();
}
